#include "zorvik/host/control/request_line.hpp"

#include <charconv>
#include <limits>

#include "zk/base/unicode_space.hpp"
#include "zk/base/utf8.hpp"

namespace zorvik::host::control {

std::optional<Request> parse_request_line(std::string_view line, bool ended) {
  if (ended && line.ends_with('\r')) line.remove_suffix(1);
  if (!zk::base::is_valid_utf8(line)) return std::nullopt;
  const std::string_view trimmed = zk::base::trim_unicode_space(line);
  if (auto parts = split_at_space(trimmed)) return Request{parts->first, parts->second};
  return Request{trimmed, {}};
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_space(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, space), text.substr(space + 1)};
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  const auto value = parse_u64(text);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace zorvik::host::control
