#include "zk/base/base64.hpp"

#include <array>
#include <optional>

#include "zk/base/unicode_space.hpp"

namespace zk::base {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_table(std::string_view alphabet) {
  DecodeTable table{};
  for (auto& v : table)
    v = kNotInAlphabet;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr DecodeTable kStandardTable = make_table(kStandardAlphabet);
constexpr DecodeTable kUrlSafeTable = make_table(kUrlSafeAlphabet);

// Decodes `symbols` (no padding) with `table`; the bits left over after the last whole byte
// must be zero, so every byte string has exactly one text.
Result<std::vector<std::uint8_t>> decode_symbols(std::string_view symbols,
                                                 const DecodeTable& table) {
  if (symbols.size() % 4 == 1) return fail(Error::from_text("invalid input length"));
  std::vector<std::uint8_t> out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(symbols[i]);
    const std::uint8_t v = table[c];
    if (v == kNotInAlphabet) {
      return fail(Error::format("invalid byte {}, offset {}", c, i));
    }
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  if (acc != 0) {
    return fail(Error::format("invalid last symbol {}, offset {}",
                              static_cast<std::uint8_t>(symbols.back()), symbols.size() - 1));
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_standard_padded(std::string_view text) {
  if (text.size() % 4 != 0) return fail(Error::from_text("invalid input length"));
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  return decode_symbols(text.substr(0, text.size() - padding), kStandardTable);
}

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out += kStandardAlphabet[(v >> 18) & 63];
    out += kStandardAlphabet[(v >> 12) & 63];
    out += kStandardAlphabet[(v >> 6) & 63];
    out += kStandardAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += kStandardAlphabet[(v >> 18) & 63];
    out += kStandardAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kStandardAlphabet[(v >> 18) & 63];
    out += kStandardAlphabet[(v >> 12) & 63];
    out += kStandardAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<std::vector<std::uint8_t>> decode_base64_standard(std::string_view text) {
  return decode_standard_padded(text);
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  if (auto standard = decode_standard_padded(trimmed)) return standard;
  std::string_view unpadded = trimmed;
  while (!unpadded.empty() && unpadded.back() == '=')
    unpadded.remove_suffix(1);
  auto url_safe = decode_symbols(unpadded, kUrlSafeTable);
  if (url_safe) return url_safe;
  return fail(Error::format("invalid base64: {}", url_safe.error().short_text()));
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

Result<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return fail(Error::from_text("odd number of hexadecimal digits"));
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto hi = hex_value(text[i]);
    auto lo = hex_value(text[i + 1]);
    if (!hi || !lo)
      return fail(Error::format("invalid hexadecimal digit at offset {}", hi ? i + 1 : i));
    out.push_back(static_cast<std::uint8_t>((*hi << 4) | *lo));
  }
  return out;
}

}  // namespace zk::base
