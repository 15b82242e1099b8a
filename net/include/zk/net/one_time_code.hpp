// One-time codes: the host's short-lived password, drawn from an alphabet without look-alike
// characters, shown upper-case in groups of three and accepted back as people type it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zk::net {

// a to z without i, l and o; 2 to 9.
inline constexpr std::string_view kCodeAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
// The host's one-time password has this many characters.
inline constexpr std::size_t kOneTimePasswordLen = 9;

using RandomByte = std::function<std::uint8_t()>;

// Draws one byte from the operating system's secure random source.
std::uint8_t os_random_byte();

// `n` characters of the alphabet. Bytes above 247 are discarded: 0 to 247 are eight whole rounds
// of the 31 symbols, so every symbol is equally likely.
std::string random_code(std::size_t n, const RandomByte& next_byte = os_random_byte);

// Upper case, in groups of three joined by single spaces (the last group may be shorter).
std::string format_code(std::string_view code);

// The text the controller hashes for a typed password: trimmed of white space, except that a
// one-time code typed as shown (three groups, or one group without lower-case letters) becomes
// its stored form, joined and lower-cased.
std::string normalize_password(std::string_view typed);

}  // namespace zk::net
