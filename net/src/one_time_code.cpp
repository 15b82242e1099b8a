#include "zk/net/one_time_code.hpp"

#include <algorithm>
#include <array>

#include "zk/base/unicode_space.hpp"
#include "zk/net/random.hpp"

namespace zk::net {
namespace {

constexpr std::uint8_t kLargestUnbiasedByte = 247;

bool is_code(std::string_view text) {
  return text.size() == kOneTimePasswordLen && std::all_of(text.begin(), text.end(), [](char c) {
           return kCodeAlphabet.find(c) != std::string_view::npos;
         });
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::uint8_t os_random_byte() {
  std::array<std::uint8_t, 1> byte{};
  os_random(byte);
  return byte[0];
}

std::string random_code(std::size_t n, const RandomByte& next_byte) {
  std::string code;
  code.reserve(n);
  while (code.size() < n) {
    const std::uint8_t b = next_byte();
    if (b > kLargestUnbiasedByte) continue;
    code += kCodeAlphabet[b % kCodeAlphabet.size()];
  }
  return code;
}

std::string format_code(std::string_view code) {
  std::string out;
  out.reserve(code.size() + code.size() / 3);
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i != 0 && i % 3 == 0) out += ' ';
    out += ascii_upper(code[i]);
  }
  return out;
}

std::string normalize_password(std::string_view typed) {
  const std::string_view trimmed = base::trim_unicode_space(typed);
  const auto words = base::split_unicode_space(trimmed);
  std::string candidate;
  for (auto word : words) {
    for (char c : word)
      candidate += ascii_lower(c);
  }
  const bool has_lower =
      std::any_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool typed_as_shown = words.size() == 3 || (words.size() == 1 && !has_lower);
  if (is_code(candidate) && typed_as_shown) return candidate;
  return std::string(trimmed);
}

}  // namespace zk::net
