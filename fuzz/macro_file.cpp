// Any bytes as a macro file someone brings from another computer, and as one macro's text: a
// file that loads writes back to a text that loads to the same macros, every message it holds
// parses, and a parse names its problems and keeps its delays in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "zk/client/macros/macro_parse.hpp"
#include "zorvik/host/settings/macro_file.hpp"

namespace {

namespace macros = zk::client::macros;

void parse(std::string_view text) {
  const macros::ParsedMacro parsed = macros::parse_macro(text);
  for (const auto& step : parsed.steps) {
    if (const auto* delay = std::get_if<macros::DelayStep>(&step)) {
      if (delay->nanos >= 1'000'000'000U) std::abort();
    }
  }
  for (const auto& problem : parsed.problems) {
    if (problem.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  parse(text);
  (void)macros::read_delay_number(text);

  auto loaded = zorvik::settings::load_macro_file(text);
  if (!loaded) {
    if (!loaded.error().starts_with("Invalid macro file: ")) std::abort();
    return 0;
  }
  for (const auto& macro : *loaded) {
    if (macro.message.empty()) std::abort();
    parse(macro.message);
  }
  const std::string written = zorvik::settings::macros_to_json(*loaded);
  auto again = zorvik::settings::load_macro_file(written);
  if (!again || *again != *loaded) std::abort();
  return 0;
}
