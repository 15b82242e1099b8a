// The chat's own Markdown subset, read line by line: paragraphs that keep their line breaks,
// headings, bullets, numbered items as typed, one block per quoted line and fenced code; inside
// them bold, italic, strike-through, inline code and web or mail links. Anything unmatched stays
// as typed: the parser only decides how a message looks, never what it says.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::gui::markdown {

struct MarkdownSpan {
  std::string text;
  // The address when the span is a link (http://, https:// or mailto: only).
  std::optional<std::string> link;
  bool bold = false;
  bool italic = false;
  bool code = false;
  bool strike = false;
  friend bool operator==(const MarkdownSpan&, const MarkdownSpan&) = default;
};
using Spans = std::vector<MarkdownSpan>;

namespace block {
struct Paragraph {
  Spans spans;
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};
struct Heading {
  int level = 1;
  Spans spans;
  friend bool operator==(const Heading&, const Heading&) = default;
};
struct Bullet {
  Spans spans;
  friend bool operator==(const Bullet&, const Bullet&) = default;
};
struct Numbered {
  std::string number;  // the digits as typed, leading zeros kept
  Spans spans;
  friend bool operator==(const Numbered&, const Numbered&) = default;
};
struct Quote {
  Spans spans;
  friend bool operator==(const Quote&, const Quote&) = default;
};
struct Code {
  std::string text;
  friend bool operator==(const Code&, const Code&) = default;
};
}  // namespace block

using MarkdownBlock = std::variant<block::Paragraph, block::Heading, block::Bullet, block::Numbered,
                                   block::Quote, block::Code>;

// The whole message as blocks, top to bottom.
std::vector<MarkdownBlock> parse_blocks(std::string_view text);

// One block's text as styled runs, in linear time whatever the text.
Spans parse_inline(std::string_view text);

}  // namespace zorvik::gui::markdown
