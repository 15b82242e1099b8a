// Arbitrary bytes as a message from the controller: whatever the host accepts must re-encode to
// bytes it accepts again unchanged, and must survive adaptation to every older protocol.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zk/proto/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto received = zk::proto::receive_from_controller(std::span(data, size));
  if (!received.message) {
    if (received.debug_line.empty()) std::abort();
    return 0;
  }
  auto bytes = zk::proto::encode(*received.message);
  auto again = zk::proto::decode_controller_to_host(bytes);
  if (!again || zk::proto::encode(*again) != bytes) std::abort();
  for (std::uint16_t protocol = 0; protocol <= 18; ++protocol) {
    auto adapted = zk::proto::for_peer_version(*received.message, protocol);
    if (adapted && !zk::proto::decode_controller_to_host(zk::proto::encode(*adapted))) {
      std::abort();
    }
  }
  return 0;
}
