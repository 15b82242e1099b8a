#include "zk/proto/version.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zk::proto {

std::expected<PeerVersion, HandshakeError> decide_peer_version(
    std::uint16_t hello_protocol, const std::optional<VersionInfo>& version_info) {
  const std::uint16_t announced = version_info ? version_info->protocol : hello_protocol;
  if (announced == 0) return std::unexpected(HandshakeError::version(kProtocolVersion, 0));
  PeerVersion peer;
  if (version_info) peer.version = version_info->version;
  peer.protocol = std::min(announced, kProtocolVersion);
  peer.peer_protocol = announced;
  return peer;
}

std::string describe_peer_version(const PeerVersion& peer) {
  if (!peer.version) return fmt::format("an older Zorvik (protocol {})", peer.peer_protocol);
  const char* age = peer.peer_protocol < kProtocolVersion   ? ", older"
                    : peer.peer_protocol > kProtocolVersion ? ", newer"
                                                            : "";
  return fmt::format("Zorvik {} (protocol {}{})", *peer.version, peer.peer_protocol, age);
}

}  // namespace zk::proto
