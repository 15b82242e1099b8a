// Macro texts: literal text typed key by key on the United States layout, mixed with commands
// between "|||" markers ("|||CTRL+C|||", "|||DELAY=3|||"). A text is parsed into the steps to
// play and the problems found; a problem never stops the parse, the parts that parse are played.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zk/proto/key.hpp"

namespace zk::client::macros {

// Modifiers pressed in list order (a list that may be empty or hold a key twice), then the main
// key, if any; released in reverse.
struct KeysStep {
  std::vector<proto::Key> modifiers;
  std::optional<proto::Key> key;
  bool operator==(const KeysStep&) const = default;
};

struct DelayStep {
  std::uint64_t seconds = 0;
  // Below 1,000,000,000.
  std::uint32_t nanos = 0;
  bool operator==(const DelayStep&) const = default;
};

using MacroStep = std::variant<KeysStep, DelayStep>;

struct ParsedMacro {
  std::vector<MacroStep> steps;
  // In the order found.
  std::vector<std::string> problems;
};

ParsedMacro parse_macro(std::string_view text);

// Appends the steps that type `segment` and, when some of its characters cannot be typed, one
// problem naming them. Carriage returns are skipped, so CR LF types one Enter.
void macro_text_keys(std::string_view segment, std::vector<MacroStep>& steps,
                     std::vector<std::string>& problems);

// The number of a DELAY command: an optional sign, digits, an optional fraction and an optional
// exponent, nothing else (no hexadecimal, no "inf" or "nan"); none when it is not such a number
// or is out of the range of a double.
std::optional<double> read_delay_number(std::string_view text);

}  // namespace zk::client::macros
