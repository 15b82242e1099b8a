#include "zk/proto/device_id.hpp"

#include "zk/base/unicode_space.hpp"

namespace zk::proto {

std::optional<std::string> parse_device_id(std::string_view text) {
  std::string id;
  for (char c : base::remove_unicode_space(text)) {
    if (c == '-') continue;
    id += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (id.size() != 12) return std::nullopt;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool letter_position = i % 3 == 2;
    const bool ok =
        letter_position ? kIdLetters.find(c) != std::string_view::npos : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  return id;
}

std::string format_device_id(std::string_view text) {
  auto id = parse_device_id(text);
  if (!id) return std::string(text);
  return id->substr(0, 3) + ' ' + id->substr(3, 3) + ' ' + id->substr(6, 3) + ' ' +
         id->substr(9, 3);
}

}  // namespace zk::proto
