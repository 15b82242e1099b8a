#include "zorvik/gui/markdown/render_markdown.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "zorvik/gui/markdown/markdown_parse.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"
#include "zorvik/host/util/open_in_explorer.hpp"

namespace zorvik::gui::markdown {

namespace {

// The toolkit's own code background for each look.
shell::Colour code_background(bool dark) {
  return dark ? shell::Colour{64, 64, 64, 255} : shell::Colour{230, 230, 230, 255};
}

void draw_piece(shell::GuiContext& ctx, ImDrawList& draw, ImVec2 origin, const LaidText& piece,
                const LayoutStyle& style, bool underline) {
  const ImVec2 min(origin.x + piece.pos.x, origin.y + piece.pos.y);
  const ImVec2 max(min.x + piece.size.x, min.y + piece.size.y);
  if (piece.code_background)
    draw.AddRectFilled(min, max, shell::to_imgui_colour(style.code_background), 2.0F);
  const ImU32 colour = shell::to_imgui_colour(piece.colour);
  draw.AddText(ctx.font(piece.font), piece.font.size, min, colour, piece.text.data(),
               piece.text.data() + piece.text.size());
  if (piece.strike) {
    const float y = std::floor(min.y + piece.size.y * 0.55F) + 0.5F;
    draw.AddLine(ImVec2(min.x, y), ImVec2(max.x, y), colour, 1.0F);
  }
  if (underline) draw.AddLine(ImVec2(min.x, max.y - 1), ImVec2(max.x, max.y - 1), colour, 1.0F);
}

}  // namespace

LayoutStyle theme_layout_style(shell::GuiContext& ctx, float base_size, shell::Colour text_colour) {
  const shell::Style& s = ctx.style();
  LayoutStyle style;
  style.base_size = base_size;
  style.text = text_colour;
  style.hyperlink = s.visuals.hyperlink_color;
  style.code_background = code_background(s.visuals.dark_mode);
  if (auto mono = s.text_styles.find(shell::TextStyle::Monospace); mono != s.text_styles.end())
    style.monospace = mono->second.family;
  style.interact_height = s.interact_height;
  style.item_spacing_y = s.item_spacing.y;
  return style;
}

void render_markdown(shell::GuiContext& ctx, std::string_view text, float base_size,
                     shell::Colour text_colour, const OpenLink& open) {
  KeptLayout kept;
  render_markdown(ctx, text, base_size, text_colour, kept, open);
}

void render_markdown(shell::GuiContext& ctx, std::string_view text, float base_size,
                     shell::Colour text_colour, KeptLayout& kept, const OpenLink& open) {
  const LayoutStyle style = theme_layout_style(ctx, base_size, text_colour);
  const float width = std::max(1.0F, ImGui::GetContentRegionAvail().x);
  const std::uint64_t fonts = ctx.shared_fonts()->generation;
  if (kept.style != style || kept.width != width || kept.fonts != fonts) {
    // In the toolkit's form, its characters noted for the atlas.
    const std::string shown = shell::toolkit_text(text);
    shell::note_glyphs(shown);
    const std::vector<MarkdownBlock> blocks = parse_blocks(shown);
    kept.layout =
        layout_markdown(blocks, width, style, [&](const shell::FontId& font, std::string_view t) {
          return ctx.font(font)->CalcTextSizeA(font.size, FLT_MAX, 0.0F, t.data(),
                                               t.data() + t.size());
        });
    kept.style = style;
    kept.width = width;
    kept.fonts = fonts;
  }
  const MarkdownLayout& layout = kept.layout;
  if (layout.texts.empty() && layout.rects.empty() && layout.height == 0.0F) return;

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList& draw = *ImGui::GetWindowDrawList();
  for (const LaidRect& r : layout.rects)
    draw.AddRectFilled(ImVec2(origin.x + r.min.x, origin.y + r.min.y),
                       ImVec2(origin.x + r.max.x, origin.y + r.max.y),
                       shell::to_imgui_colour(r.colour), r.rounding);

  // A link is hovered as one whole, whichever of its pieces the pointer is over.
  std::size_t hovered_link = 0;
  std::optional<std::string> clicked;
  ImGui::PushID("markdown");
  for (std::size_t i = 0; i < layout.texts.size(); ++i) {
    const LaidText& piece = layout.texts[i];
    if (!piece.link) continue;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + piece.pos.x, origin.y + piece.pos.y));
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("link",
                               ImVec2(std::max(1.0F, piece.size.x), std::max(1.0F, piece.size.y))))
      clicked = piece.link;
    if (ImGui::IsItemHovered()) {
      hovered_link = piece.link_index;
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      widgets::tooltip(widgets::display_text(*piece.link));
    }
    ImGui::PopID();
  }
  ImGui::PopID();
  for (const LaidText& piece : layout.texts)
    draw_piece(ctx, draw, origin, piece, style, piece.link && piece.link_index == hovered_link);

  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, layout.height));
  if (clicked) {
    clicked = shell::real_text(*clicked);
    if (open) {
      open(*clicked);
    } else {
      util::open_in_explorer(*clicked);
    }
  }
}

}  // namespace zorvik::gui::markdown
