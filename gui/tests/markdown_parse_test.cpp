// The chat markdown from text to blocks and spans: one table of cases, including where the
// subset differs from CommonMark on purpose.
#include "zorvik/gui/markdown/markdown_parse.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zorvik::gui::markdown {
namespace {

using namespace block;

MarkdownSpan plain(std::string text) {
  MarkdownSpan s;
  s.text = std::move(text);
  return s;
}
MarkdownSpan bold(std::string text) {
  MarkdownSpan s = plain(std::move(text));
  s.bold = true;
  return s;
}
MarkdownSpan italic(std::string text) {
  MarkdownSpan s = plain(std::move(text));
  s.italic = true;
  return s;
}
MarkdownSpan struck(std::string text) {
  MarkdownSpan s = plain(std::move(text));
  s.strike = true;
  return s;
}
MarkdownSpan code(std::string text) {
  MarkdownSpan s = plain(std::move(text));
  s.code = true;
  return s;
}
MarkdownSpan link(std::string text, std::string address, bool is_bold = false) {
  MarkdownSpan s = plain(std::move(text));
  s.link = std::move(address);
  s.bold = is_bold;
  return s;
}

std::string describe(const Spans& spans) {
  std::string out;
  for (const MarkdownSpan& s : spans) {
    out += "[" + s.text + (s.link ? " -> " + *s.link : "") + (s.bold ? " b" : "") +
           (s.italic ? " i" : "") + (s.code ? " c" : "") + (s.strike ? " s" : "") + "]";
  }
  return out;
}

TEST(MarkdownInline, StylesMarkersEscapesCodeAndLinks) {
  struct Case {
    std::string text;
    Spans spans;
  };
  const std::vector<Case> cases = {
      {"**bold** plain *it*", {bold("bold"), plain(" plain "), italic("it")}},
      {"__bold__ _it_ ~~gone~~",
       {bold("bold"), plain(" "), italic("it"), plain(" "), struck("gone")}},
      // Inside a word an underscore is text; around a word it is italic.
      {"snake_case_name", {plain("snake_case_name")}},
      {"_word_", {italic("word")}},
      {"été_über_2", {plain("été_über_2")}},
      {"x _y_", {plain("x "), italic("y")}},
      {"snake_", {plain("snake_")}},
      // Unmatched markers show as typed; a second asterisk can still open an italic run.
      {"**", {plain("**")}},
      {"a * b", {plain("a * b")}},
      {"**a*", {plain("*"), italic("a")}},
      {"~single~", {plain("~single~")}},
      {"** **", {bold(" ")}},
      {"*a", {plain("*a")}},
      // Styles still on end with the text.
      {"*a `*`", {italic("a "), code("*")}},
      {"\\*not\\* \\n", {plain("*not* \\n")}},
      {"end\\", {plain("end\\")}},
      {"\\`\\_\\~\\[\\]\\(\\)\\#\\\\", {plain("`_~[]()#\\")}},
      {"`co*de*` after", {code("co*de*"), plain(" after")}},
      {"``", {code("")}},
      {"`open", {plain("`open")}},
      {"**a `c` b**", {bold("a "), code("c"), bold(" b")}},
      {"[docs](https://example.org/a) x", {link("docs", "https://example.org/a"), plain(" x")}},
      {"[m](mailto:a@b.c)", {link("m", "mailto:a@b.c")}},
      {"[h](http://h)", {link("h", "http://h")}},
      {"**[b](https://x)**", {link("b", "https://x", true)}},
      {"[**t**](https://x)", {link("**t**", "https://x")}},
      {"[f](ftp://x)", {plain("[f](ftp://x)")}},
      {"[f](javascript:alert(1))", {plain("[f](javascript:alert(1))")}},
      {"[a]b](https://x)", {plain("[a]b](https://x)")}},
      {"[a](", {plain("[a](")}},
      {"[a](https://x", {plain("[a](https://x")}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const Spans got = parse_inline(c.text);
    EXPECT_EQ(got, c.spans) << c.text << "\n got " << describe(got) << "\nwant "
                            << describe(c.spans);
  }
}

TEST(MarkdownBlocks, LineFormsInOrderAndWhereCommonMarkDiffers) {
  struct Case {
    std::string text;
    std::vector<MarkdownBlock> blocks;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one\ntwo", {Paragraph{{plain("one\ntwo")}}}},
      {"one\r\ntwo\r", {Paragraph{{plain("one\ntwo\r")}}}},
      {"a\n\nb", {Paragraph{{plain("a")}}, Paragraph{{plain("b")}}}},
      {"  indented\n    more", {Paragraph{{plain("  indented\n    more")}}}},
      {"# One", {Heading{1, {bold("One")}}}},
      {"###### Six *it*",
       {Heading{6,
                {bold("Six "),
                 [] {
                   auto s = italic("it");
                   s.bold = true;
                   return s;
                 }()}}}},
      {"####### Seven", {Paragraph{{plain("####### Seven")}}}},
      {"#word", {Paragraph{{plain("#word")}}}},
      // No setext headings.
      {"Title\n=====", {Paragraph{{plain("Title\n=====")}}}},
      {"- a\n* b\n+ c", {Bullet{{plain("a")}}, Bullet{{plain("b")}}, Bullet{{plain("c")}}}},
      {"-a", {Paragraph{{plain("-a")}}}},
      {"007. x", {Numbered{"007", {plain("x")}}}},
      {"1. a\n12. b", {Numbered{"1", {plain("a")}}, Numbered{"12", {plain("b")}}}},
      {"2024. year", {Paragraph{{plain("2024. year")}}}},
      {"1) no", {Paragraph{{plain("1) no")}}}},
      {"> a\n>b", {Quote{{plain("a")}}, Quote{{plain("b")}}}},
      {"para\n> q\nafter",
       {Paragraph{{plain("para")}}, Quote{{plain("q")}}, Paragraph{{plain("after")}}}},
      {"```cpp\n  int x;\n\n*y*\n```\nafter",
       {Code{"  int x;\n\n*y*"}, Paragraph{{plain("after")}}}},
      {"```\nnever closed\n# not a heading", {Code{"never closed\n# not a heading"}}},
      {"```\ncode\n   ```\nafter", {Code{"code"}, Paragraph{{plain("after")}}}},
      {"```", {Code{""}}},
      {"\u3000# Wide space", {Heading{1, {bold("Wide space")}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_blocks(c.text), c.blocks) << c.text;
  }
}

// Hostile input: a megabyte of markers is read in one pass and shown as typed where unmatched.
TEST(MarkdownInline, AMegabyteOfMarkersOrBracketsEndsAndShowsWhatIsUnmatched) {
  std::string text;
  for (int i = 0; i < (1 << 18); ++i)
    text += "*_~[";
  const Spans spans = parse_inline(text);
  std::size_t kept = 0;
  for (const MarkdownSpan& s : spans)
    kept += s.text.size();
  // Each pair of a "*" or "_" that toggles is a marker; nothing else is lost.
  EXPECT_GT(kept, text.size() / 2);
  std::string brackets(1 << 20, '[');
  const Spans unclosed = parse_inline(brackets);
  ASSERT_EQ(unclosed.size(), 1u);
  EXPECT_EQ(unclosed[0].text, brackets);
}

}  // namespace
}  // namespace zorvik::gui::markdown
