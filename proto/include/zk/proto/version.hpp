// The protocol number and version text this program announces, and what a side keeps about the
// version its peer announced.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/describe/class.hpp>

#include "zk/proto/handshake_error.hpp"

namespace zk::proto {

inline constexpr std::uint16_t kProtocolVersion = 18;
inline constexpr const char* kVersionText = "0.43.0";
// What every hello of this program carries in its own protocol field; the real number follows
// in the `VersionInfo` appended to the hello.
inline constexpr std::uint16_t kHelloProtocol = 2;

// The protocol each feature came with: a peer of a lower protocol in use lacks it.
// Keys from PrintScreen on.
inline constexpr std::uint16_t kMoreKeysProtocol = 2;
// The controller's frame rate limit and the remote computer's sound.
inline constexpr std::uint16_t kFrameRateLimitProtocol = 4;
inline constexpr std::uint16_t kSoundProtocol = 4;
inline constexpr std::uint16_t kTerminalProtocol = 5;
// Uploads to a folder the controller chooses.
inline constexpr std::uint16_t kUploadToProtocol = 6;
// Asking for control, and the host's questions answered by the controller.
inline constexpr std::uint16_t kAskControlProtocol = 7;
inline constexpr std::uint16_t kRelativePointerProtocol = 7;
inline constexpr std::uint16_t kChatNameProtocol = 7;
// The controller tells the level it connects at; the host offers control beyond it.
inline constexpr std::uint16_t kConnectLevelProtocol = 8;
inline constexpr std::uint16_t kFilesOnlyProtocol = 8;
// The host tells whether files may be sent, listed and fetched now.
inline constexpr std::uint16_t kFileAccessProtocol = 9;
// The login screen hands the session over to the desktop.
inline constexpr std::uint16_t kHandoverProtocol = 10;
inline constexpr std::uint16_t kKeyRemapsProtocol = 11;
inline constexpr std::uint16_t kPicturesToHostProtocol = 12;
inline constexpr std::uint16_t kKeepsLogProtocol = 13;
inline constexpr std::uint16_t kDrawingProtocol = 14;
inline constexpr std::uint16_t kPicturesToControllerProtocol = 15;
// The clipboard in pieces, of every kind, with its platform and state; below it plain text.
inline constexpr std::uint16_t kClipboardPiecesProtocol = 16;
inline constexpr std::uint16_t kCpuUsageProtocol = 17;
// Area marks; older peers get them as rectangles.
inline constexpr std::uint16_t kAnnotateAreaProtocol = 18;

struct VersionInfo {
  std::uint16_t protocol = 0;
  std::string version;

  static VersionInfo current() { return {kProtocolVersion, kVersionText}; }
  bool operator==(const VersionInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(VersionInfo, (), (protocol, version))

struct PeerVersion {
  // Absent when the peer sent no `VersionInfo`.
  std::optional<std::string> version;
  // The protocol in use: the smaller of the peer's and ours.
  std::uint16_t protocol = 0;
  std::uint16_t peer_protocol = 0;
  bool operator==(const PeerVersion&) const = default;
};

// The peer's protocol is the `VersionInfo`'s when one came, else its hello's; 0 is refused.
std::expected<PeerVersion, HandshakeError> decide_peer_version(
    std::uint16_t hello_protocol, const std::optional<VersionInfo>& version_info);

// "an older Zorvik (protocol 2)", "Zorvik 0.44.0 (protocol 25, newer)" and the like.
std::string describe_peer_version(const PeerVersion& peer);

}  // namespace zk::proto
