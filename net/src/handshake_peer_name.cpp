#include "zk/net/handshake_peer_name.hpp"

#include <cstdint>

namespace zk::net {

namespace {

bool is_hidden_or_control(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
  // Arabic letter mark, left-to-right and right-to-left marks, embeddings, overrides and
  // isolates.
  if (c == 0x061C || c == 0x200E || c == 0x200F) return true;
  if (c >= 0x202A && c <= 0x202E) return true;
  if (c >= 0x2066 && c <= 0x2069) return true;
  return false;
}

// Length of the UTF-8 sequence starting with `lead`; 1 for anything unexpected.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string sanitize_peer_text(std::string_view name, std::size_t max_chars) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < name.size() && kept < max_chars) {
    const auto lead = static_cast<std::uint8_t>(name[i]);
    std::size_t length = sequence_length(lead);
    if (i + length > name.size()) length = 1;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<std::uint8_t>(name[i + k]) & 0x3F);
    }
    if (!(length == 1 && lead >= 0x80) && !is_hidden_or_control(c)) {
      out.append(name.substr(i, length));
      ++kept;
    }
    i += length;
  }
  return out;
}

}  // namespace zk::net
