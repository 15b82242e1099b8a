#include <gtest/gtest.h>

#include <string>

#include "zk/base/utf8.hpp"

namespace zk::base {
namespace {

TEST(Utf8Cut, KeepsWholeCharactersAndMarksWhatWentMissing) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::string kept;
  };
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      // Counted in characters, never cut inside one.
      {"Grüße", 3, "Grü…"},
      {"東京のPC", 2, "東京…"},
      {"🎉🎉🎉", 1, "🎉…"},
      {"abc", 0, "…"},
  };
  for (const Case& c : cases) {
    const std::string kept = cut_utf8_chars(c.text, c.chars);
    EXPECT_EQ(kept, c.kept) << c.text;
    EXPECT_TRUE(is_valid_utf8(kept)) << c.text;
  }
  // What is cut keeps no room for the long text it came from.
  const std::string long_text(1'000'000, 'x');
  EXPECT_LT(cut_utf8_chars(long_text, 10).capacity(), 100U);
}

}  // namespace
}  // namespace zk::base
