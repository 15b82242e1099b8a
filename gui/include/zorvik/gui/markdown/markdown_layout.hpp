// Where the pieces of a parsed chat message go: blocks one below the other, each a row of styled
// text that wraps at the area's edge. Pure geometry over a text measure, so the layout is tested
// without a window and drawn by render_markdown.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "zorvik/gui/markdown/markdown_parse.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::markdown {

struct LayoutStyle {
  float base_size = 14.0F;
  shell::Colour text{255, 255, 255, 255};
  shell::Colour hyperlink{90, 170, 255, 255};
  shell::Colour code_background{64, 64, 64, 255};
  shell::FontFamily monospace = shell::FontFamily::monospace();
  float interact_height = 32.0F;
  float item_spacing_y = 8.0F;
  friend bool operator==(const LayoutStyle&, const LayoutStyle&) = default;
};

// One piece of text on one line; positions are relative to the area's top-left corner.
struct LaidText {
  ImVec2 pos;
  ImVec2 size;
  std::string text;
  shell::FontId font;
  shell::Colour colour;
  bool strike = false;
  bool code_background = false;
  // The address of a link; pieces of one link share `link_index`.
  std::optional<std::string> link;
  std::size_t link_index = 0;
};

struct LaidRect {
  ImVec2 min;
  ImVec2 max;
  shell::Colour colour;
  float rounding = 0.0F;
};

struct MarkdownLayout {
  std::vector<LaidRect> rects;  // quote bars and code frames, drawn first
  std::vector<LaidText> texts;
  float width = 0.0F;
  float height = 0.0F;
};

// The size of `text` on one line in the font.
using MeasureText = std::function<ImVec2(const shell::FontId& font, std::string_view text)>;

// The font of a span at `scale` times the base size (inline code: monospace at 0.92 of the base
// size whatever the scale).
shell::FontId span_font(const MarkdownSpan& span, const LayoutStyle& style, float scale);

MarkdownLayout layout_markdown(const std::vector<MarkdownBlock>& blocks, float width,
                               const LayoutStyle& style, const MeasureText& measure);

}  // namespace zorvik::gui::markdown
