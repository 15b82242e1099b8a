#include "clipboard_text.hpp"

#include <cstdint>

#include "zk/base/utf8.hpp"

namespace zk::media::x11 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string utf8_from_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<std::uint8_t>(bytes[i]);
    const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(2 * i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      const char16_t low = unit(2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        base::append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) {
      out += kReplacement;
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

std::string utf8_from_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    base::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string latin1_from_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const std::size_t n = base::utf8_sequence_length(p, end);
    if (n == 0) {
      out += '?';
      ++p;
      continue;
    }
    char32_t c = n == 1 ? p[0] : p[0] & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i)
      c = (c << 6) | (p[i] & 0x3F);
    out += c <= 0xFF ? static_cast<char>(c) : '?';
    p += n;
  }
  return out;
}

std::string repaired_utf8(std::string_view bytes) {
  if (base::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::size_t n = base::utf8_sequence_length(p, end);
    if (n == 0) {
      out += kReplacement;
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return out;
}

std::string html_from_bytes(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return utf8_from_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return utf8_from_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return repaired_utf8(bytes);
}

}  // namespace zk::media::x11
