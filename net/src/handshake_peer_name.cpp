#include "zk/net/handshake_peer_name.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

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

// One character of `text` from `i`: its bytes, and its code point (none: a stray byte).
struct Character {
  std::string_view bytes;
  std::optional<char32_t> code;
};

Character character_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  std::size_t length = sequence_length(lead);
  if (i + length > text.size()) length = 1;
  if (length == 1 && lead >= 0x80) return {text.substr(i, 1), std::nullopt};
  char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  }
  return {text.substr(i, length), c};
}

}  // namespace

std::string sanitize_peer_text(std::string_view name, std::size_t max_chars) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < name.size() && kept < max_chars) {
    const Character c = character_at(name, i);
    if (c.code && !is_hidden_or_control(*c.code)) {
      out.append(c.bytes);
      ++kept;
    }
    i += c.bytes.size();
  }
  return out;
}

namespace {

std::string escaped_peer_text(std::string_view text, std::size_t max_chars, bool quotes) {
  std::string out;
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (kept == max_chars) {
      out += "…";
      break;
    }
    const Character c = character_at(text, i);
    i += c.bytes.size();
    ++kept;
    if (!c.code) {
      out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(c.bytes[0]));
    } else if (quotes && (*c.code == '\\' || *c.code == '"')) {
      out += '\\';
      out += static_cast<char>(*c.code);
    } else if (*c.code == '\n') {
      out += "\\n";
    } else if (*c.code == '\r') {
      out += "\\r";
    } else if (*c.code == '\t') {
      out += "\\t";
    } else if (is_hidden_or_control(*c.code)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c.code));
    } else {
      out.append(c.bytes);
    }
  }
  return out;
}

}  // namespace

std::string log_peer_text(std::string_view text, std::size_t max_chars) {
  return escaped_peer_text(text, max_chars, true);
}

std::string shown_peer_text(std::string_view text, std::size_t max_chars) {
  return escaped_peer_text(text, max_chars, false);
}

}  // namespace zk::net
