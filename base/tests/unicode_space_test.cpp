#include "zk/base/unicode_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::base {
namespace {

TEST(UnicodeSpace, KnowsTheWhiteSpaceProperty) {
  for (char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
        U'\u2005', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_space(c)) << static_cast<unsigned>(c);
  }
  // Zero-width space, BOM and the Mongolian vowel separator are not White_Space.
  for (char32_t c : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u180E', U'\u001F', U'\u2060'}) {
    EXPECT_FALSE(is_unicode_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(UnicodeSpace, TrimsBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"  ", ""},
      {"abc", "abc"},
      {" \t abc \r\n", "abc"},
      {"\u00A0abc\u3000", "abc"},
      {"\u2003a b\u2003", "a b"},
      {"a\u00A0", "a"},
      // A stray continuation byte at the end is not space and stays.
      {"a\xA0", "a\xA0"},
      {"\xC2", "\xC2"},
      // An overlong encoding of a space is not space.
      {"\xC0\xA0x", "\xC0\xA0x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
}

TEST(UnicodeSpace, SplitsAtRunsAndRemovesEverywhere) {
  EXPECT_EQ(split_unicode_space(""), std::vector<std::string_view>{});
  EXPECT_EQ(split_unicode_space(" \u00A0 "), std::vector<std::string_view>{});
  EXPECT_EQ(split_unicode_space(" ab\u00A0\tc  d\u3000"),
            (std::vector<std::string_view>{"ab", "c", "d"}));
  EXPECT_EQ(split_unicode_space("é\u2009ü"), (std::vector<std::string_view>{"é", "ü"}));
  EXPECT_EQ(remove_unicode_space(" 22a\u00A044b\t32x 60z\n"), "22a44b32x60z");
  EXPECT_EQ(remove_unicode_space("\u200Bx"), "\u200Bx");
}

}  // namespace
}  // namespace zk::base
