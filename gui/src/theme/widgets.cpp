#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::theme {

namespace {

float round_to_32nds(float v) {
  return std::round(v * 32.0F) / 32.0F;
}

std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0F, 255.0F));
}

// A button filled with `fill` and labelled in `text`; the outline follows `outline` for the
// state it ends the frame in.
template <class Outline>
bool filled_button(shell::GuiContext& ctx, std::string_view label, Colour fill, Colour text,
                   Outline outline) {
  const Tweaks& doc = *tweaks::current();
  const std::string owned(label);
  ImGui::PushFont(ctx.font(shell::TextStyle::Button));
  ImGui::PushStyleColor(ImGuiCol_Button, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(text));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, doc.buttons.corner_radius);
  const float height = std::max(ctx.style().interact_height,
                                ImGui::GetTextLineHeight() + 2.0F * ctx.style().button_padding.y);
  const bool clicked = ImGui::Button(owned.c_str(), ImVec2(0.0F, height));
  const shell::Stroke stroke = outline(ImGui::IsItemActive(), ImGui::IsItemHovered());
  if (stroke.width > 0.0F) {
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                        shell::to_imgui_colour(stroke.colour),
                                        doc.buttons.corner_radius, 0, stroke.width);
  }
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  return clicked;
}

}  // namespace

void status_dot(shell::GuiContext& ctx, bool active) {
  const Tweaks& doc = *tweaks::current();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 size(10.0F, 10.0F);
  const ImVec2 at = window->DC.CursorPos;
  const ImRect cell(at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::ItemSize(size);
  ImGui::ItemAdd(cell, window->GetID("##status_dot"));
  const ImVec2 centre(round_to_32nds(cell.Min.x) + 5.0F, round_to_32nds(cell.Min.y) + 5.0F);
  ImDrawList* draw = window->DrawList;
  if (active) {
    draw->AddCircleFilled(centre, 6.0F, shell::to_imgui_colour(scaled(doc.colors.mint_500, 0.25F)));
    draw->AddCircleFilled(centre, 4.5F, shell::to_imgui_colour(doc.colors.mint_500));
  } else {
    draw->AddCircleFilled(centre, 4.5F, shell::to_imgui_colour(doc.colors.offline));
  }
  (void)ctx;
}

Colour scaled(Colour c, float factor) {
  return Colour{channel(c.r * factor + 0.5F), channel(c.g * factor + 0.5F),
                channel(c.b * factor + 0.5F), channel(c.a * factor + 0.5F)};
}

Colour pulse_color(shell::GuiContext& ctx, Colour from, Colour to) {
  const double t = ctx.input_time();
  const auto g = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / 1.2));
  ctx.request_repaint_after(std::chrono::milliseconds(33));
  auto mix = [g](std::uint8_t a, std::uint8_t b) { return channel((1.0F - g) * a + g * b + 0.5F); };
  return Colour{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

bool primary_button(shell::GuiContext& ctx, std::string_view label) {
  const Buttons& b = tweaks::current()->buttons;
  const shell::Stroke outline{b.outline_width, b.primary_outline};
  return filled_button(ctx, label, b.primary_fill, b.primary_text,
                       [&](bool, bool) { return outline; });
}

bool danger_button(shell::GuiContext& ctx, std::string_view label) {
  const Buttons& b = tweaks::current()->buttons;
  const shell::Visuals& v = ctx.style().visuals;
  return filled_button(ctx, label, b.danger_fill, b.primary_text, [&](bool active, bool hovered) {
    return active ? v.active.bg_stroke : hovered ? v.hovered.bg_stroke : v.inactive.bg_stroke;
  });
}

}  // namespace zorvik::gui::theme
