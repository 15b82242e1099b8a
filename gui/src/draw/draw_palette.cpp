#include <imgui.h>

#include <cfloat>

#include <fmt/format.h>

#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::draw {

namespace {

constexpr float kSpacing = 2.0F;

void header(shell::GuiContext& ctx, DrawState& state) {
  const Tweaks& doc = *tweaks::current();
  const ImU32 mint = shell::to_imgui_colour(doc.colors.mint_500);
  const ImVec2 handle_size(kPaletteWidth - 24.0F - kSpacing, 22.0F);
  // Only hovered: dragging it moves the whole area.
  ImGui::Dummy(handle_size);
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, shell::to_imgui_colour(theme::scaled(doc.colors.mint_500, 0.22F)),
                      4.0F);
  const float centre = (min.y + max.y) / 2.0F;
  for (float x : {min.x + 8.0F, min.x + 12.0F}) {
    for (float dy : {-4.0F, 0.0F, 4.0F})
      list->AddCircleFilled(ImVec2(x, centre + dy), 1.2F, mint);
  }
  const std::string title = tweaks::text("Draw");
  ImFont* font = ctx.font(shell::FontId{13.0F, shell::FontFamily::proportional()});
  const ImVec2 need = font->CalcTextSizeA(13.0F, FLT_MAX, 0.0F, title.c_str());
  list->AddText(font, 13.0F, ImVec2(min.x + 20.0F, centre - need.y / 2.0F), mint, title.c_str());
  const std::string drag_hover = tweaks::text("Drag to move");
  widgets::record_last_item("handle", title, {}, false);
  widgets::hover_last(drag_hover);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::SameLine();
  const std::string close_hover =
      fill_placeholders(tweaks::text("Stop drawing (Escape, or {})"), kViewerDrawKeys);
  if (draw_icon_button(ctx, ImVec2(24.0F, 22.0F), DrawIcon::Close, false, true, state.color,
                       "close", close_hover)
          .clicked) {
    state.set_drawing(false);
  }
}

void tool_row(shell::GuiContext& ctx, DrawState& state, std::size_t from) {
  for (std::size_t position = from; position < from + 5; ++position) {
    if (position != from) ImGui::SameLine();
    const DrawTool tool = kToolOrder[position];
    const std::string name = draw_tool_name(tool);
    const std::string hover =
        fill_placeholders(tweaks::text("{} ({})"), name, draw_tool_shortcut(tool, position));
    if (draw_icon_button(ctx, ImVec2(30.0F, 28.0F), tool_icon(tool), state.tool == tool, true,
                         state.color, name, hover)
            .clicked) {
      state.tool = tool;
    }
  }
}

void color_row(shell::GuiContext& ctx, DrawState& state, std::size_t from) {
  for (std::size_t i = from; i < from + 8; ++i) {
    if (i != from) ImGui::SameLine();
    (void)color_swatch(ctx, kPaletteSwatch, state, kDrawColors[i].rgba, kDrawColors[i].name);
  }
}

void size_row(shell::GuiContext& ctx, DrawState& state) {
  static constexpr float kThickness[3] = {3.0F, 5.0F, 8.0F};
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (i != 0) ImGui::SameLine();
    const auto size = static_cast<StrokeSize>(i);
    const std::string name = tweaks::text(size_name(size));
    const std::string hover = fill_placeholders(tweaks::text("{} ([ thinner, ] thicker)"), name);
    if (stroke_size_button(ctx, ImVec2(30.0F, 24.0F), state.size == size, true, kThickness[i], name,
                           hover)
            .clicked) {
      state.size = size;
    }
  }
  ImGui::SameLine();
  const std::string hover = tweaks::text(
      "Smart shapes: a pen stroke that looks like a line, rectangle, ellipse or triangle becomes "
      "one (S)");
  if (smart_shapes_button(ctx, ImVec2(kPaletteWidth - 90.0F - 6.0F, 24.0F), state.smart_shapes,
                          true, hover)
          .clicked) {
    state.smart_shapes = !state.smart_shapes;
  }
}

void action_row(shell::GuiContext& ctx, DrawState& state, const Board& board,
                std::string_view author, const DrawRights& rights, std::vector<Annotate>& ops) {
  const ImVec2 size(30.0F, 26.0F);
  const std::string undo = tweaks::text("Undo"), redo = tweaks::text("Redo");
  if (draw_icon_button(ctx, size, DrawIcon::Undo, false, can_undo(board, author), state.color, undo,
                       fill_placeholders(tweaks::text("{} ({})"), undo, "Ctrl+Z"))
          .clicked) {
    if (auto op = state.undo_last(board, author)) ops.push_back(std::move(*op));
  }
  ImGui::SameLine();
  if (draw_icon_button(ctx, size, DrawIcon::Redo, false, can_redo(state), state.color, redo,
                       fill_placeholders(tweaks::text("{} ({})"), redo, "Ctrl+Y"))
          .clicked) {
    if (auto op = state.redo_last()) ops.push_back(std::move(*op));
  }
  ImGui::SameLine();
  const std::string mine = tweaks::text("Clear my drawings (Delete)");
  if (draw_icon_button(ctx, size, DrawIcon::ClearMine, false, can_clear_mine(board, author),
                       state.color, mine, mine)
          .clicked) {
    if (auto op = state.clear_mine(board, author)) ops.push_back(std::move(*op));
  }
  ImGui::SameLine();
  const std::string all = tweaks::text("Clear all drawings (everyone's)");
  if (draw_icon_button(ctx, size, DrawIcon::ClearAll, false, can_clear_all(board, rights),
                       state.color, all, all)
          .clicked) {
    ops.emplace_back(zk::proto::Clear{});
  }
}

}  // namespace

void draw_palette_contents(shell::GuiContext& ctx, DrawState& state, const Board& board,
                           std::string_view author, const DrawRights& rights,
                           std::vector<Annotate>& ops) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacing, kSpacing));
  header(ctx, state);
  tool_row(ctx, state, 0);
  tool_row(ctx, state, 5);
  color_row(ctx, state, 0);
  color_row(ctx, state, 8);
  size_row(ctx, state);
  action_row(ctx, state, board, author, rights, ops);
  ImGui::PopStyleVar();
}

std::vector<Annotate> floating_draw_palette(shell::GuiContext& ctx, const std::string& id,
                                            ImVec2 position, DrawState& state, const Board& board,
                                            std::string_view author, const DrawRights& rights) {
  std::vector<Annotate> ops;
  if (!state.drawing) return ops;
  ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5.0F);
  ImGui::Begin(("##" + id).c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar();
  draw_palette_contents(ctx, state, board, author, rights, ops);
  const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  ImGui::End();
  if (widgets::FrameRecord* record = widgets::FrameRecord::current()) {
    widgets::WidgetRecord area;
    area.id = id;
    area.kind = "area";
    area.rect = area.interact = widgets::Box{at.x, at.y, at.x + size.x, at.y + size.y};
    area.layer = widgets::Layer::Middle;
    record->add(std::move(area));
  }
  return ops;
}

}  // namespace zorvik::gui::draw
