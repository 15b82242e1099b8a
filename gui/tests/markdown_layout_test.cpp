// Where the chat markdown's pieces go, over a measure where every byte is half the font size
// wide and a line is the font size high: fonts and scales per block, markers, the quote bar, code
// frames and wrapping.
#include "zorvik/gui/markdown/markdown_layout.hpp"

#include <gtest/gtest.h>

#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::markdown {
namespace {

using shell::Colour;
using shell::FontFamily;
using shell::FontId;

ImVec2 measure(const FontId& font, std::string_view text) {
  return ImVec2(static_cast<float>(text.size()) * font.size * 0.5F, font.size);
}

LayoutStyle style() {
  LayoutStyle s;
  s.base_size = 10.0F;
  s.text = Colour{200, 100, 50, 255};
  s.hyperlink = Colour{0, 0, 255, 255};
  s.code_background = Colour{64, 64, 64, 255};
  s.interact_height = 16.0F;
  s.item_spacing_y = 8.0F;
  return s;
}

MarkdownLayout lay(std::string_view text, float width = 1000.0F) {
  return layout_markdown(parse_blocks(text), width, style(), measure);
}

const FontFamily kProportional = FontFamily::proportional();
const FontFamily kBold = FontFamily::named(theme::kHeadingsFamily);
const FontFamily kItalic = FontFamily::named(theme::kItalicFamily);
const FontFamily kBoldItalic = FontFamily::named(theme::kBoldItalicFamily);

TEST(MarkdownLayout, EachSpanGetsTheFontOfItsStyleAndBlock) {
  struct Piece {
    std::string text;
    FontId font;
  };
  struct Case {
    std::string markdown;
    std::vector<Piece> pieces;
  };
  const FontId mono{9.2F, FontFamily::monospace()};
  const std::vector<Case> cases = {
      {"**Hi** _there_ ***both***",
       {{"Hi", {10, kBold}},
        {" ", {10, kProportional}},
        {"there", {10, kItalic}},
        {" ", {10, kProportional}},
        {"both", {10, kBoldItalic}}}},
      {"# One", {{"One", {13, kBold}}}},
      {"## Two", {{"Two", {11.5F, kBold}}}},
      {"###### Six", {{"Six", {10.5F, kBold}}}},
      // Inline code is monospace at 0.92 of the base size, in a heading too.
      {"# a `c`", {{"a", {13, kBold}}, {" ", {13, kBold}}, {"c", mono}}},
      {"- item",
       {{"•", {10, kProportional}}, {"  ", {10, kProportional}}, {"item", {10, kProportional}}}},
      {"007. x",
       {{"007.", {10, kProportional}}, {"  ", {10, kProportional}}, {"x", {10, kProportional}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    const MarkdownLayout layout = lay(c.markdown);
    ASSERT_EQ(layout.texts.size(), c.pieces.size());
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(layout.texts[i].text, c.pieces[i].text);
      EXPECT_FLOAT_EQ(layout.texts[i].font.size, c.pieces[i].font.size) << c.pieces[i].text;
      EXPECT_EQ(layout.texts[i].font.family, c.pieces[i].font.family) << c.pieces[i].text;
    }
  }
}

TEST(MarkdownLayout, LinksStrikeAndCodeCarryTheirLook) {
  const MarkdownLayout layout = lay("~~old~~ `code` [docs](https://example.org/a)");
  ASSERT_EQ(layout.texts.size(), 5u);
  EXPECT_TRUE(layout.texts[0].strike);
  EXPECT_FALSE(layout.texts[1].strike);
  EXPECT_TRUE(layout.texts[2].code_background);
  const LaidText& link = layout.texts[4];
  EXPECT_EQ(link.link, "https://example.org/a");
  EXPECT_EQ(link.colour, (Colour{0, 0, 255, 255}));
  EXPECT_NE(link.link_index, 0u);
  EXPECT_EQ(layout.texts[0].colour, style().text);
}

TEST(MarkdownLayout, QuotesGetABarAndCodeBlocksAFrame) {
  const MarkdownLayout layout = lay("> a\n> b\n```\nx\n\nyy\n```");
  ASSERT_EQ(layout.rects.size(), 3u);
  // Each quoted line has its own bar, 8 to 5 points left of its text, in 0.4 of the text colour.
  const LaidRect& first = layout.rects[0];
  EXPECT_EQ(first.min.x, 0.0F);
  EXPECT_EQ(first.max.x, 3.0F);
  EXPECT_EQ(first.min.y, 0.0F);
  EXPECT_EQ(first.max.y, 16.0F);
  EXPECT_EQ(first.colour, (Colour{80, 40, 20, 102}));
  EXPECT_EQ(first.rounding, 1.0F);
  EXPECT_EQ(layout.rects[1].min.y, 16.0F + 8.0F);
  EXPECT_EQ(layout.texts[0].pos.x, 8.0F);
  // The code frame: 6 points left and right, 4 above and below, three lines of 9.2 points.
  const LaidRect& frame = layout.rects[2];
  EXPECT_EQ(frame.min.y, 2 * 16.0F + 2 * 8.0F);
  EXPECT_FLOAT_EQ(frame.max.y - frame.min.y, 3 * 9.2F + 8.0F);
  EXPECT_FLOAT_EQ(frame.max.x, 2 * 9.2F * 0.5F + 12.0F);
  EXPECT_EQ(frame.colour, (Colour{64, 64, 64, 255}));
  EXPECT_EQ(frame.rounding, 4.0F);
  const LaidText& code = layout.texts.back();
  EXPECT_EQ(code.text, "yy");
  EXPECT_EQ(code.pos.x, 6.0F);
  EXPECT_FLOAT_EQ(code.pos.y, frame.min.y + 4.0F + 2 * 9.2F);
  EXPECT_FLOAT_EQ(layout.height, frame.max.y);
}

TEST(MarkdownLayout, RowsWrapAtTheEdgeAndKeepTheirLineBreaks) {
  // Words of 5 points a byte; 60 points hold "aaaa bbbb" (45) but not "aaaa bbbb cccc" (70).
  const MarkdownLayout layout = lay("aaaa bbbb cccc\nd", 60.0F);
  std::vector<std::pair<std::string, ImVec2>> got;
  for (const LaidText& t : layout.texts)
    got.emplace_back(t.text, t.pos);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2].first, "bbbb");
  EXPECT_EQ(got[3].first, " ");  // the space before the wrap stays at the end of its line
  EXPECT_EQ(got[4].first, "cccc");
  EXPECT_EQ(got[4].second.x, 0.0F);
  EXPECT_EQ(got[4].second.y, 16.0F);
  EXPECT_EQ(got[5].first, "d");
  EXPECT_EQ(got[5].second.y, 26.0F);
  // The first line is as high as a widget, the text centred in it.
  EXPECT_EQ(got[0].second.y, 3.0F);

  const MarkdownLayout cut = lay(std::string(30, 'w'), 60.0F);
  ASSERT_EQ(cut.texts.size(), 3u);
  for (const LaidText& t : cut.texts) {
    EXPECT_EQ(t.text, std::string(12, 'w').substr(0, t.text.size()));
    EXPECT_LE(t.pos.x + t.size.x, 60.0F);
  }
  EXPECT_TRUE(lay("").texts.empty());
  EXPECT_EQ(lay("").height, 0.0F);
}

}  // namespace
}  // namespace zorvik::gui::markdown
