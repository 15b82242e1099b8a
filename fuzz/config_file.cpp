// Any bytes as config.json read into the settings: settings that read write back to a file
// that reads to the same settings, and a file that does not read says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorvik/host/settings/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = zorvik::settings::Config::deserialize(text);
  if (!config) {
    if (config.error().chained_text().empty()) std::abort();
    return 0;
  }
  auto written = zorvik::settings::Config::serialize(*config);
  if (!written) std::abort();
  auto again = zorvik::settings::Config::deserialize(*written);
  if (!again || !(*again == *config)) std::abort();
  (void)config->effective_policy();
  (void)config->unattended_key_bytes();
  return 0;
}
