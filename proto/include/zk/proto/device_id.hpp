// Device IDs as people read, type and see them: twelve characters in four groups of digit,
// digit, letter ("22A 44B 32X 60Z"), typed with any spacing, dashes and letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk::proto {

// A to Z without I and O, which read like 1 and 0.
inline constexpr std::string_view kIdLetters = "ABCDEFGHJKLMNPQRSTUVWXYZ";

// The 12-character normalised ID, or nothing when the text is not an ID.
std::optional<std::string> parse_device_id(std::string_view text);

// The four groups joined by single spaces when the text is an ID; otherwise the text unchanged.
std::string format_device_id(std::string_view text);

}  // namespace zk::proto
