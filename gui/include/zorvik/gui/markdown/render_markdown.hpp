// Draws a chat message's markdown at the cursor of the current window, as wide as the space
// left, and takes the clicks on its links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <optional>
#include "zorvik/gui/markdown/markdown_layout.hpp"

#include "zorvik/gui/markdown/markdown_layout.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::markdown {

// Opens a link's address; the default hands it to the desktop's own program for it.
using OpenLink = std::function<void(const std::string& address)>;

// The layout style of the theme in effect, at `base_size` points in `text_colour`.
LayoutStyle theme_layout_style(shell::GuiContext& ctx, float base_size, shell::Colour text_colour);

// A message's layout kept from one frame to the next, made again only when the style, the width
// it was laid out for or the atlas (characters added to it) changes: a long chat's lines in view
// are not parsed every frame.
struct KeptLayout {
  std::optional<LayoutStyle> style;
  float width = 0.0F;
  std::uint64_t fonts = 0;
  MarkdownLayout layout;
};

// A link shows its address as its hover text, so that what a click opens is never hidden
// behind the words shown.
void render_markdown(shell::GuiContext& ctx, std::string_view text, float base_size,
                     shell::Colour text_colour, const OpenLink& open = {});
// The same for a text that stays the same from frame to frame.
void render_markdown(shell::GuiContext& ctx, std::string_view text, float base_size,
                     shell::Colour text_colour, KeptLayout& kept, const OpenLink& open = {});

}  // namespace zorvik::gui::markdown
