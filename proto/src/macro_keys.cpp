#include "zk/proto/macro_keys.hpp"

#include <string_view>

namespace zk::proto {

namespace {

constexpr Key key_at(Key first, int offset) {
  return static_cast<Key>(static_cast<int>(first) + offset);
}

// The punctuation keys, each with what it types alone and with Shift.
struct Punctuation {
  Key key;
  char plain;
  char shifted;
};
constexpr Punctuation kPunctuation[] = {
    {Key::Minus, '-', '_'},        {Key::Equals, '=', '+'},     {Key::OpenBracket, '[', '{'},
    {Key::CloseBracket, ']', '}'}, {Key::Backslash, '\\', '|'}, {Key::Semicolon, ';', ':'},
    {Key::Quote, '\'', '"'},       {Key::Backtick, '`', '~'},   {Key::Comma, ',', '<'},
    {Key::Period, '.', '>'},       {Key::Slash, '/', '?'},
};

// The shifted digits, from 0 to 9.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

}  // namespace

std::optional<CharKey> macro_char_key(char32_t c) {
  if (c >= U'a' && c <= U'z') return CharKey{key_at(Key::A, int(c - U'a')), false};
  if (c >= U'A' && c <= U'Z') return CharKey{key_at(Key::A, int(c - U'A')), true};
  if (c >= U'0' && c <= U'9') return CharKey{key_at(Key::Num0, int(c - U'0')), false};
  switch (c) {
    case U'\t':
      return CharKey{Key::Tab, false};
    case U'\n':
      return CharKey{Key::Enter, false};
    case U' ':
      return CharKey{Key::Space, false};
    default:
      break;
  }
  if (c > 0x7E) return std::nullopt;
  const char ascii = static_cast<char>(c);
  if (auto at = kShiftedDigits.find(ascii); at != std::string_view::npos && ascii != '\0')
    return CharKey{key_at(Key::Num0, int(at)), true};
  for (const Punctuation& p : kPunctuation) {
    if (ascii == p.plain) return CharKey{p.key, false};
    if (ascii == p.shifted) return CharKey{p.key, true};
  }
  return std::nullopt;
}

}  // namespace zk::proto
