// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zk::base {

// The length of the well-formed sequence that starts at `p` (1 for ASCII), or 0 when none does.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end);

bool is_valid_utf8(const std::uint8_t* bytes, std::size_t size);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Appends code point `cp` (at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// `text` cut after its first `chars` characters with "…" in place of the rest, as a new string
// the size of what it keeps (a cut text is often kept long after the long one is gone); `text`
// unchanged when it has no more.
std::string cut_utf8_chars(std::string text, std::size_t chars);

// `bytes` as UTF-8 text, each byte that starts no well-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zk::base
