#include <gtest/gtest.h>

#include <string>

#include "zk/proto/macro_keys.hpp"

namespace zk::proto {
namespace {

TEST(MacroCharKey, FollowsTheUsLayout) {
  struct Case {
    char32_t c;
    Key key;
    bool shift;
  };
  const Case cases[] = {
      {U'a', Key::A, false},
      {U'z', Key::Z, false},
      {U'A', Key::A, true},
      {U'Q', Key::Q, true},
      {U'0', Key::Num0, false},
      {U'9', Key::Num9, false},
      {U'\t', Key::Tab, false},
      {U'\n', Key::Enter, false},
      {U' ', Key::Space, false},
      {U'-', Key::Minus, false},
      {U'=', Key::Equals, false},
      {U'[', Key::OpenBracket, false},
      {U']', Key::CloseBracket, false},
      {U'\\', Key::Backslash, false},
      {U';', Key::Semicolon, false},
      {U'\'', Key::Quote, false},
      {U',', Key::Comma, false},
      {U'.', Key::Period, false},
      {U'/', Key::Slash, false},
      {U'`', Key::Backtick, false},
      {U'_', Key::Minus, true},
      {U'+', Key::Equals, true},
      {U'{', Key::OpenBracket, true},
      {U'}', Key::CloseBracket, true},
      {U':', Key::Semicolon, true},
      {U'<', Key::Comma, true},
      {U'>', Key::Period, true},
      {U'?', Key::Slash, true},
      {U'~', Key::Backtick, true},
      {U'|', Key::Backslash, true},
      {U'"', Key::Quote, true},
      {U'!', Key::Num1, true},
      {U'@', Key::Num2, true},
      {U'#', Key::Num3, true},
      {U'$', Key::Num4, true},
      {U'%', Key::Num5, true},
      {U'^', Key::Num6, true},
      {U'&', Key::Num7, true},
      {U'*', Key::Num8, true},
      {U'(', Key::Num9, true},
      {U')', Key::Num0, true},
  };
  for (const Case& c : cases) {
    const auto got = macro_char_key(c.c);
    ASSERT_TRUE(got) << std::to_string(c.c);
    EXPECT_EQ(*got, (CharKey{c.key, c.shift})) << std::to_string(c.c);
  }
}

TEST(MacroCharKey, EverythingElseCannotBeTyped) {
  int typeable = 0;
  for (char32_t c = 0; c < 0x80; ++c)
    typeable += macro_char_key(c).has_value();
  // Tab, line feed and the 95 printable characters.
  EXPECT_EQ(typeable, 97);
  for (char32_t c : {U'\0', U'\r', U'\x0b', U'\x1f', U'\x7f', U'\u00e9', U'\u20ac', U'\U0001F600'})
    EXPECT_FALSE(macro_char_key(c)) << std::to_string(c);
}

}  // namespace
}  // namespace zk::proto
