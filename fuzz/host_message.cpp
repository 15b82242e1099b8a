// Arbitrary bytes as a message from the host: whatever the controller accepts must re-encode to
// bytes it accepts again unchanged, and must survive the host's rules for older controllers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zk/proto/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = zk::proto::decode_host_to_controller(std::span(data, size));
  auto received = zk::proto::receive_from_host(std::span(data, size));
  // A debug line exactly for what does not decode.
  if (decoded.has_value() != received.debug_line.empty()) std::abort();
  if (!decoded) return 0;
  auto bytes = zk::proto::encode(*decoded);
  auto again = zk::proto::decode_host_to_controller(bytes);
  if (!again || zk::proto::encode(*again) != bytes) std::abort();
  for (std::uint16_t protocol = 0; protocol <= 18; ++protocol) {
    auto adapted = zk::proto::for_controller_version(*decoded, protocol);
    if (adapted && !zk::proto::decode_host_to_controller(zk::proto::encode(*adapted))) {
      std::abort();
    }
  }
  return 0;
}
