#include "zorvik/gui/markdown/markdown_layout.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "zk/base/utf8.hpp"
#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::markdown {

namespace {

using shell::FontFamily;
using shell::FontId;

constexpr float kQuoteMargin = 8.0F;
constexpr float kCodeMarginX = 6.0F;
constexpr float kCodeMarginY = 4.0F;
constexpr float kCodeScale = 0.92F;

float heading_scale(int level) {
  return level == 1 ? 1.3F : level == 2 ? 1.15F : 1.05F;
}

std::size_t char_length(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  return std::max<std::size_t>(1, zk::base::utf8_sequence_length(p + at, p + text.size()));
}

// One wrapping row: pieces side by side without spacing, a new line at the right edge or at a
// line feed, each line's pieces centred on its height.
class Row {
 public:
  Row(MarkdownLayout& out, const MeasureText& measure, float left, float right, float top,
      float min_height)
      : out_(out),
        measure_(measure),
        left_(left),
        right_(right),
        min_height_(min_height),
        x_(left),
        y_(top),
        line_first_(out.texts.size()) {}

  void add(std::string_view text, const FontId& font, shell::Colour colour, bool strike, bool code,
           const std::optional<std::string>& link, std::size_t link_index) {
    blank_height_ = measure_(font, " ").y;
    std::size_t at = 0;
    while (at < text.size()) {
      if (text[at] == '\n') {
        end_line();
        ++at;
        continue;
      }
      // A token is a run of spaces or a run of anything else up to a space or line feed.
      const bool spaces = text[at] == ' ';
      std::size_t end = at;
      while (end < text.size() && text[end] != '\n' && (text[end] == ' ') == spaces)
        ++end;
      std::string_view token = text.substr(at, end - at);
      at = end;
      const ImVec2 size = measure_(font, token);
      if (x_ + size.x > right_ && x_ > left_) {
        end_line();
        if (spaces) continue;  // a wrapped line starts with its word
      }
      if (x_ + size.x > right_) {
        cut(token, font, colour, strike, code, link, link_index);
        continue;
      }
      place(token, size, font, colour, strike, code, link, link_index);
    }
  }

  // A word wider than the whole row, cut between characters; each character is measured once.
  void cut(std::string_view token, const FontId& font, shell::Colour colour, bool strike, bool code,
           const std::optional<std::string>& link, std::size_t link_index) {
    std::size_t from = 0, at = 0;
    ImVec2 run{0, 0};
    while (at < token.size()) {
      const std::size_t length = std::min(char_length(token, at), token.size() - at);
      const ImVec2 s = measure_(font, token.substr(at, length));
      if (x_ + run.x + s.x > right_ && at > from) {
        place(token.substr(from, at - from), run, font, colour, strike, code, link, link_index);
        end_line();
        from = at;
        run = ImVec2(0, 0);
      }
      run.x += s.x;
      run.y = std::max(run.y, s.y);
      at += length;
    }
    if (at > from)
      place(token.substr(from, at - from), run, font, colour, strike, code, link, link_index);
  }

  // Ends the row; answers its bottom.
  float finish() {
    if (lines_ == 0 || out_.texts.size() > line_first_) end_line();
    return y_;
  }

  float widest() const { return widest_; }

 private:
  void place(std::string_view text, ImVec2 size, const FontId& font, shell::Colour colour,
             bool strike, bool code, const std::optional<std::string>& link,
             std::size_t link_index) {
    LaidText piece;
    piece.pos = ImVec2(x_, 0);
    piece.size = size;
    piece.text = std::string(text);
    piece.font = font;
    piece.colour = colour;
    piece.strike = strike;
    piece.code_background = code;
    piece.link = link;
    piece.link_index = link_index;
    out_.texts.push_back(std::move(piece));
    x_ += size.x;
    line_height_ = std::max(line_height_, size.y);
  }

  // A line without pieces (two line feeds in a row) is as high as a space of the last font.
  void end_line() {
    const float content = line_height_ > 0 ? line_height_ : blank_height_;
    const float height = lines_ == 0 ? std::max(content, min_height_) : content;
    for (std::size_t i = line_first_; i < out_.texts.size(); ++i)
      out_.texts[i].pos.y = y_ + (height - out_.texts[i].size.y) / 2;
    widest_ = std::max(widest_, x_ - left_);
    y_ += height;
    ++lines_;
    x_ = left_;
    line_height_ = 0;
    line_first_ = out_.texts.size();
  }

  MarkdownLayout& out_;
  const MeasureText& measure_;
  float left_, right_, min_height_;
  float x_;
  float y_;
  float line_height_ = 0;
  float blank_height_ = 0;
  float widest_ = 0;
  std::size_t line_first_;
  int lines_ = 0;
};

class Layouter {
 public:
  Layouter(float width, const LayoutStyle& style, const MeasureText& measure)
      : width_(width), style_(style), measure_(measure) {}

  MarkdownLayout run(const std::vector<MarkdownBlock>& blocks) {
    float y = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (i > 0) y += style_.item_spacing_y;
      y = std::visit([&](const auto& b) { return lay(b, y); }, blocks[i]);
    }
    out_.height = y;
    out_.width = width_;
    return std::move(out_);
  }

 private:
  void spans_into(Row& row, const Spans& spans, float scale) {
    for (const MarkdownSpan& span : spans) {
      const std::size_t link_index = span.link ? ++links_ : 0;
      row.add(span.text, span_font(span, style_, scale), span.link ? style_.hyperlink : style_.text,
              span.strike && !span.code, span.code, span.link, link_index);
    }
  }

  float text_row(const Spans& spans, float scale, float top, std::string_view marker = {},
                 float left = 0) {
    Row row(out_, measure_, left, width_, top, style_.interact_height);
    if (!marker.empty())
      row.add(marker, FontId{style_.base_size * scale, FontFamily::proportional()}, style_.text,
              false, false, std::nullopt, 0);
    spans_into(row, spans, scale);
    return row.finish();
  }

  float lay(const block::Paragraph& b, float y) { return text_row(b.spans, 1.0F, y); }
  float lay(const block::Heading& b, float y) {
    return text_row(b.spans, heading_scale(b.level), y);
  }
  float lay(const block::Bullet& b, float y) { return text_row(b.spans, 1.0F, y, "•  "); }
  float lay(const block::Numbered& b, float y) {
    return text_row(b.spans, 1.0F, y, fmt::format("{}.  ", b.number));
  }
  float lay(const block::Quote& b, float y) {
    const std::size_t bar = out_.rects.size();
    out_.rects.push_back({});
    const float bottom = text_row(b.spans, 1.0F, y, {}, kQuoteMargin);
    out_.rects[bar] = LaidRect{ImVec2(0, y), ImVec2(kQuoteMargin - 5.0F, bottom),
                               theme::scaled(style_.text, 0.4F), 1.0F};
    return bottom;
  }
  float lay(const block::Code& b, float y) {
    const std::size_t frame = out_.rects.size();
    out_.rects.push_back({});
    Row row(out_, measure_, kCodeMarginX, width_ - kCodeMarginX, y + kCodeMarginY, 0.0F);
    row.add(b.text, FontId{style_.base_size * kCodeScale, style_.monospace}, style_.text, false,
            false, std::nullopt, 0);
    const float bottom = row.finish() + kCodeMarginY;
    out_.rects[frame] = LaidRect{ImVec2(0, y), ImVec2(row.widest() + 2 * kCodeMarginX, bottom),
                                 style_.code_background, 4.0F};
    return bottom;
  }

  float width_;
  const LayoutStyle& style_;
  const MeasureText& measure_;
  MarkdownLayout out_;
  std::size_t links_ = 0;
};

}  // namespace

FontId span_font(const MarkdownSpan& span, const LayoutStyle& style, float scale) {
  if (span.code) return FontId{style.base_size * kCodeScale, style.monospace};
  FontFamily family = FontFamily::proportional();
  if (span.bold && span.italic) {
    family = FontFamily::named(theme::kBoldItalicFamily);
  } else if (span.bold) {
    family = FontFamily::named(theme::kHeadingsFamily);
  } else if (span.italic) {
    family = FontFamily::named(theme::kItalicFamily);
  }
  return FontId{style.base_size * scale, family};
}

MarkdownLayout layout_markdown(const std::vector<MarkdownBlock>& blocks, float width,
                               const LayoutStyle& style, const MeasureText& measure) {
  return Layouter(width, style, measure).run(blocks);
}

}  // namespace zorvik::gui::markdown
