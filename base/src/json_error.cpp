#include "zk/base/json_error.hpp"

#include <fmt/format.h>

namespace zk::base {

std::string JsonError::message() const {
  if (line == 0) return text;
  return fmt::format("{} at line {} column {}", text, line, column);
}

namespace json_text {

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& accepted) {
  if (accepted.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
  std::string list;
  if (accepted.size() == 1) {
    list = fmt::format("`{}`", accepted[0]);
  } else if (accepted.size() == 2) {
    list = fmt::format("`{}` or `{}`", accepted[0], accepted[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", accepted[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, list);
}

std::string with_elements(std::string_view expected, std::size_t count) {
  return fmt::format("{} with {} element{}", expected, count, count == 1 ? "" : "s");
}

std::string found_bool(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}

std::string found_integer(std::string_view digits) {
  return fmt::format("integer `{}`", digits);
}

std::string found_float(std::string_view digits) {
  return fmt::format("floating point `{}`", digits);
}

std::string found_string(std::string_view text) {
  return fmt::format("string \"{}\"", text);
}

}  // namespace json_text

}  // namespace zk::base
