// Text as the toolkit holds it and as the chat boxes wrap it: characters beyond U+FFFF go in as
// stand-ins and come back as typed, and a draft's wrap points come and go without touching the
// text itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvik/gui/chat/draft_wrap.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui {
namespace {

TEST(ToolkitText, EveryCharacterComesBackAsItWentIn) {
  const std::string texts[] = {"🎉 ok ✓ Ωμέγα 東京",
                               "Thanks 🎉👍",
                               "𠀋𡈽 rare ideographs",
                               "a private \uE001 and \uEFFF",
                               "plain",
                               "",
                               "\xFF broken \xC3"};
  for (const std::string& text : texts) {
    const std::string held = shell::toolkit_text(text);
    EXPECT_EQ(shell::real_text(held), text) << text;
    // Nothing the toolkit is given is beyond 16 bits.
    for (std::size_t i = 0; i < held.size();) {
      const auto [c, length] = shell::next_code_point(std::string_view(held).substr(i));
      EXPECT_LE(c, 0xFFFFu) << text;
      i += length;
    }
  }
  // One stand-in per character, the same every time.
  EXPECT_EQ(shell::toolkit_char(U'🎉'), shell::toolkit_char(U'🎉'));
  EXPECT_NE(shell::toolkit_char(U'🎉'), shell::toolkit_char(U'👍'));
  EXPECT_EQ(shell::real_char(shell::toolkit_char(U'🎉')), U'🎉');
  EXPECT_EQ(shell::toolkit_char(U'東'), U'東');
}

// Every character 10 wide.
float ten(char32_t) {
  return 10.0F;
}

TEST(DraftWrap, LinesBreakAfterTheLastSpaceThatFitsAndComeBackWhole) {
  struct Case {
    std::string text;
    float width;
    std::string wrapped;
  };
  const Case cases[] = {
      {"short", 100, "short"},
      {"one two three", 75, "one two \nthree"},
      {"one two three", 55, "one \ntwo \nthree"},
      // A word longer than the line breaks where it no longer fits.
      {"abcdefghij", 40, "abcd\nefgh\nij"},
      // Spaces may hang past the edge; the line's own breaks stay.
      {"ab    cd", 40, "ab    \ncd"},
      {"one two\nthree four", 75, "one two\nthree \nfour"},
      {"東京 東京", 25, "東京 \n東京"},
  };
  for (const Case& c : cases) {
    const chat::WrappedDraft w = chat::wrap_draft(c.text, c.width, ten);
    EXPECT_EQ(w.text, c.wrapped) << c.text;
    EXPECT_EQ(chat::unwrap(w.text, w.soft), c.text) << c.text;
  }
}

TEST(DraftWrap, TypingAroundAWrapKeepsOnlyTheWrapsTheEditLeftAlone) {
  const chat::WrappedDraft before = chat::wrap_draft("one two three", 75, ten);
  ASSERT_EQ(before.text, "one two \nthree");
  // A letter typed on the first line: the wrap after it moves along.
  const std::string typed = "onex two \nthree";
  const auto kept = chat::surviving_soft(before.text, before.soft, typed);
  EXPECT_EQ(chat::unwrap(typed, kept), "onex two three");
  // A real line break typed just before the wrap is the person's own.
  const std::string broken = "one two \n\nthree";
  EXPECT_EQ(chat::unwrap(broken, chat::surviving_soft(before.text, before.soft, broken)),
            "one two \nthree");
  // Positions go across and back: one after a wrap is the start of the next line.
  EXPECT_EQ(chat::unwrapped_position(9, before.soft), 8u);
  EXPECT_EQ(chat::wrapped_position(8, before.soft), 9u);
  EXPECT_EQ(chat::wrapped_position(3, before.soft), 3u);
}

}  // namespace
}  // namespace zorvik::gui
