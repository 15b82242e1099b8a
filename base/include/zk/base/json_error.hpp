// The JSON reader's error: its fixed message and, when read from text, where reading stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk::base {

struct JsonError {
  std::string text;
  // Line from 1; column is the byte within the line. Line 0: no position (read from a tree).
  std::size_t line = 0;
  std::size_t column = 0;

  // "{text} at line {line} column {column}", or the bare text without a position.
  std::string message() const;
};

// The texts of the data errors, shared by every reader.
namespace json_text {

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& accepted);
// "{expected} with N elements" ("element" for one).
std::string with_elements(std::string_view expected, std::size_t count);

// Found parts.
std::string found_bool(bool value);
std::string found_integer(std::string_view digits);
std::string found_float(std::string_view digits);
std::string found_string(std::string_view text);

}  // namespace json_text

}  // namespace zk::base
