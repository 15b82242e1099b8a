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
