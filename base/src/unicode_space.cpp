#include "zk/base/unicode_space.hpp"

#include <cstddef>
#include <cstdint>

namespace zk::base {
namespace {

// Length in bytes of the white-space character that starts at `pos`, or 0 when there is none.
std::size_t space_length_at(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<std::uint8_t>(text[pos]);
  if (b0 < 0x80) return is_unicode_space(b0) ? 1 : 0;
  std::size_t len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else {
    // Every white-space character lies below U+10000; four-byte forms and stray bytes never are.
    return 0;
  }
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms would decode to ASCII or low code points; they are not text and not space.
  if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800)) return 0;
  return is_unicode_space(c) ? len : 0;
}

// Length of the white-space character that ends just before `end`, or 0.
std::size_t space_length_before(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_length_at(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = space_length_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t n = space_length_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < text.size()) {
    std::size_t n = space_length_at(text, pos);
    if (n == 0) {
      ++pos;
      continue;
    }
    if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
    pos += n;
    word_start = pos;
  }
  if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
  return words;
}

std::string remove_unicode_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t n = space_length_at(text, pos);
    if (n == 0) {
      out += text[pos++];
    } else {
      pos += n;
    }
  }
  return out;
}

}  // namespace zk::base
