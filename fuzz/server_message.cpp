// Any text as a message from the server to the device agent: whatever reads must write back to
// a text that reads again to the same message, and its log form must be writable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorvik/host/agent/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = zorvik::host::agent::read_server_message(text);
  if (!message) {
    if (message.error().chained_text().empty()) std::abort();
    return 0;
  }
  auto written = zk::base::to_json(*message);
  if (!written) std::abort();
  auto again = zorvik::host::agent::read_server_message(*written);
  if (!again || !(*again == *message)) std::abort();
  if (zorvik::host::agent::log_form(*message).empty()) std::abort();
  return 0;
}
