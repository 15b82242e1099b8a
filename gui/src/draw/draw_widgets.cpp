#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::draw {

namespace {

ImU32 mint() {
  return shell::to_imgui_colour(tweaks::current()->colors.mint_500);
}

// k times a colour's premultiplied channels, as the draw list takes it.
ImU32 faded(ImU32 colour, float k) {
  const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * k + 0.5F;
  return (colour & ~IM_COL32_A_MASK) |
         (static_cast<ImU32>(std::min(alpha, 255.0F)) << IM_COL32_A_SHIFT);
}

struct Placed {
  ButtonResponse response;
  ImVec2 min, max;
  ImU32 ink;
};

// The button's sensing, background and ink; the caller paints its content.
Placed button_base(const char* id, ImVec2 size, bool selected, bool enabled) {
  Placed p;
  ImGui::BeginDisabled(!enabled);
  p.response.clicked = ImGui::InvisibleButton(id, size) && enabled;
  ImGui::EndDisabled();
  p.response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  p.min = ImGui::GetItemRectMin();
  p.max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (selected) {
    list->AddRectFilled(p.min, p.max, mint(), 4.0F);
  } else if (enabled && p.response.hovered) {
    list->AddRectFilled(p.min, p.max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4.0F);
  }
  if (!enabled) {
    p.ink = faded(ImGui::GetColorU32(ImGuiCol_TextDisabled), 0.6F);
  } else if (selected) {
    p.ink = IM_COL32_WHITE;
  } else {
    p.ink = ImGui::GetColorU32(ImGuiCol_Text);
  }
  if (enabled && p.response.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return p;
}

void record(const std::string& name, bool selected, bool enabled, const std::string& hover) {
  ImGui::BeginDisabled(!enabled);
  widgets::record_last_item("button", name, {}, selected);
  ImGui::EndDisabled();
  widgets::hover_last(hover);
}

}  // namespace

ButtonResponse draw_icon_button(shell::GuiContext& /*ctx*/, ImVec2 size, DrawIcon icon,
                                bool selected, bool enabled, const Rgba& current,
                                const std::string& name, const std::string& hover) {
  const Placed p = button_base(("##draw-icon-" + name).c_str(), size, selected, enabled);
  paint_draw_icon(ImGui::GetWindowDrawList(), p.min, p.max, icon, p.ink,
                  straight(premultiply(current)));
  record(name, selected, enabled, hover);
  return p.response;
}

ButtonResponse color_swatch(shell::GuiContext& /*ctx*/, float side, DrawState& state,
                            const Rgba& colour, std::string_view name) {
  const std::string shown = tweaks::text(name);
  ButtonResponse r;
  r.clicked = ImGui::InvisibleButton(("##swatch-" + std::string(name)).c_str(), ImVec2(side, side));
  r.hovered = ImGui::IsItemHovered();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2),
                      straight(premultiply(colour)), 3.0F);
  const bool current = state.color == colour;
  if (current) {
    list->AddRect(min, max, mint(), 4.0F, ImDrawFlags_None, 2.0F);
  } else if (r.hovered) {
    list->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Text), 4.0F, ImDrawFlags_None, 1.5F);
  } else {
    list->AddRect(min, max, IM_COL32(0x80, 0x80, 0x80, 0xFF), 4.0F, ImDrawFlags_None, 1.0F);
  }
  widgets::record_last_item("swatch", std::string(name), {}, current);
  widgets::hover_last(shown);
  if (r.clicked) state.color = colour;
  return r;
}

ButtonResponse stroke_size_button(shell::GuiContext& /*ctx*/, ImVec2 size, bool selected,
                                  bool enabled, float thickness, const std::string& name,
                                  const std::string& hover) {
  const Placed p = button_base(("##draw-size-" + name).c_str(), size, selected, enabled);
  ImGui::GetWindowDrawList()->AddCircleFilled(
      ImVec2((p.min.x + p.max.x) / 2.0F, (p.min.y + p.max.y) / 2.0F), thickness / 2.0F, p.ink);
  record(name, selected, enabled, hover);
  return p.response;
}

ButtonResponse smart_shapes_button(shell::GuiContext& ctx, ImVec2 size, bool selected, bool enabled,
                                   const std::string& hover) {
  const std::string text = tweaks::text("Smart");
  const Placed p = button_base("##draw-smart", size, selected, enabled);
  ImFont* font = ctx.font(shell::FontId{12.0F, shell::FontFamily::proportional()});
  const ImVec2 need = font->CalcTextSizeA(12.0F, FLT_MAX, 0.0F, text.c_str());
  ImGui::GetWindowDrawList()->AddText(
      font, 12.0F, ImVec2((p.min.x + p.max.x - need.x) / 2.0F, (p.min.y + p.max.y - need.y) / 2.0F),
      p.ink, text.c_str());
  record(text, selected, enabled, hover);
  return p.response;
}

ButtonResponse draw_toggle_button(shell::GuiContext& ctx, DrawState& state, bool enabled,
                                  const std::string& disabled_text,
                                  const std::string& shortcut_text) {
  std::string hover;
  if (!enabled) {
    hover = tweaks::text(disabled_text);
  } else if (state.drawing) {
    hover = tweaks::text(
        "Drawing is on: click (or press Escape) to control the computer again. The Draw menu "
        "shows the keys for its tools.");
  } else {
    hover = fill_placeholders(tweaks::text("Draw over the screen ({})"), shortcut_text);
  }
  const ButtonResponse r =
      draw_icon_button(ctx, ImVec2(30.0F, ImGui::GetFrameHeight()), DrawIcon::Pen, state.drawing,
                       enabled, state.color, "draw-toggle", hover);
  if (r.clicked) state.set_drawing(!state.drawing);
  return r;
}

}  // namespace zorvik::gui::draw
