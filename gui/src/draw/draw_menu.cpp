#include <imgui.h>

#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::draw {

namespace {

void tool_grid(shell::GuiContext& ctx, DrawState& state) {
  if (!ImGui::BeginTable("draw-tools", 2)) return;
  for (std::size_t position = 0; position < kToolOrder.size(); ++position) {
    ImGui::TableNextColumn();
    const DrawTool tool = kToolOrder[position];
    const bool selected = state.tool == tool;
    // The spaces leave room for the icon.
    const std::string label = "       " + draw_tool_name(tool);
    const std::string shortcut = draw_tool_shortcut(tool, position);
    const bool clicked = widgets::tweaked_selectable(ctx, selected, std::string_view(label));
    if (widgets::FrameRecord* record = widgets::FrameRecord::current()) {
      if (widgets::WidgetRecord* last = record->last()) last->value = shortcut;
    }
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float centre_y = (min.y + max.y) / 2.0F;
    const ImU32 ink = selected ? shell::to_imgui_colour(ctx.style().visuals.selection_stroke.colour)
                               : ImGui::GetColorU32(ImGuiCol_Text);
    paint_draw_icon(list, ImVec2(min.x + 13.0F - 8.0F, centre_y - 8.0F),
                    ImVec2(min.x + 13.0F + 8.0F, centre_y + 8.0F), tool_icon(tool), ink,
                    straight(premultiply(state.color)));
    const float width = ImGui::CalcTextSize(shortcut.c_str()).x;
    list->AddText(ImVec2(max.x - width - ImGui::GetStyle().FramePadding.x,
                         centre_y - ImGui::GetTextLineHeight() / 2.0F),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut.c_str());
    if (clicked) {
      state.tool = tool;
      state.set_drawing(true);
    }
  }
  ImGui::EndTable();
}

void color_rows(shell::GuiContext& ctx, DrawState& state) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0F, 3.0F));
  for (std::size_t i = 0; i < kDrawColors.size(); ++i) {
    if (i % 8 != 0) ImGui::SameLine();
    (void)color_swatch(ctx, 24.0F, state, kDrawColors[i].rgba, kDrawColors[i].name);
  }
  ImGui::PopStyleVar();
}

// An action button with its keys at its right in the weak style.
bool action(shell::GuiContext& ctx, const char* label, const char* keys, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = widgets::button(ctx, tweaks::text(label));
  ImGui::EndDisabled();
  if (keys != nullptr) {
    ImGui::SameLine();
    ImGui::TextDisabled("%s", keys);
  }
  return clicked && enabled;
}

}  // namespace

std::vector<Annotate> draw_menu(shell::GuiContext& ctx, DrawState& state, const Board& board,
                                std::string_view author, const DrawRights& rights) {
  std::vector<Annotate> ops;
  widgets::label(ctx, tweaks::text("Tool"));
  tool_grid(ctx, state);
  ImGui::Separator();
  widgets::label(ctx, tweaks::text("Colour"), std::nullopt,
                 tweaks::text("C: the next colour, Shift+C: the one before"));
  color_rows(ctx, state);
  widgets::label(ctx, tweaks::text("Size"), std::nullopt, tweaks::text("[ thinner, ] thicker"));
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (i != 0) ImGui::SameLine();
    const auto size = static_cast<StrokeSize>(i);
    if (widgets::selectable_button(ctx, tweaks::text(size_name(size)), state.size == size))
      state.size = size;
  }
  (void)widgets::tweaked_checkbox(ctx, state.smart_shapes, tweaks::text("Smart shapes"));
  widgets::hover_last(
      tweaks::text("A pen stroke that looks like a line, rectangle, ellipse or triangle becomes "
                   "one (S)"));
  ImGui::Separator();
  if (action(ctx, "Undo my last", "Ctrl+Z", can_undo(board, author))) {
    if (auto op = state.undo_last(board, author)) ops.push_back(std::move(*op));
  }
  if (action(ctx, "Redo", "Ctrl+Y", can_redo(state))) {
    if (auto op = state.redo_last()) ops.push_back(std::move(*op));
  }
  if (action(ctx, "Clear my drawings", "Delete", can_clear_mine(board, author))) {
    if (auto op = state.clear_mine(board, author)) ops.push_back(std::move(*op));
  }
  if (action(ctx, "Clear all drawings", nullptr, can_clear_all(board, rights)))
    ops.emplace_back(zk::proto::Clear{});
  return ops;
}

}  // namespace zorvik::gui::draw
