// One request of the loopback control service as its line reads: the command word, then one
// space, then the argument as it was written. And the numbers and splits the arguments use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zorvik::host::control {

struct Request {
  // Compared byte for byte: "BAR" is no command.
  std::string_view command;
  // Everything after the first space, further leading spaces kept.
  std::string_view argument;
};

// `line` as read, without its line feed (`ended` tells whether one was there: only then a
// carriage return before it goes too). None when the line is not UTF-8.
std::optional<Request> parse_request_line(std::string_view line, bool ended);

// `text` split at its first space; none without one.
std::optional<std::pair<std::string_view, std::string_view>> split_at_space(std::string_view text);

// A decimal number with at most one leading "+": no other character, no space, no sign alone,
// nothing that does not fit.
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace zorvik::host::control
