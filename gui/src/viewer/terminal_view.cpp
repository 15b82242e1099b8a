#include "zorvik/gui/viewer/terminal_view.hpp"

#include <cfloat>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "zorvik/gui/shell/extra_glyphs.hpp"
#include "zorvik/gui/viewer/terminal_colours.hpp"

namespace zorvik::gui::viewer {

namespace {

namespace ev = terminal_event;
using shell::to_imgui_colour;

constexpr float kNoticeFontSize = 12.0F;
constexpr float kNoticeInset = 6.0F;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The bytes of this frame's events for the shell; the wheel may move the scrollback instead.
std::string input_bytes(TerminalModel& model, std::span<const TerminalEvent> events, bool hovered) {
  std::string out;
  const bool app_cursor = model.application_cursor();
  for (const TerminalEvent& event : events) {
    std::visit(Overloaded{
                   [&](const ev::Copy&) { out += '\x03'; },
                   [&](const ev::Cut&) { out += '\x18'; },
                   [&](const ev::Paste& p) {
                     out += terminal_paste_bytes(p.text, model.bracketed_paste());
                   },
                   [&](const ev::Text& t) { out += terminal_text_bytes(t.text, t.mods); },
                   [&](const ev::Key& k) {
                     if (k.pressed) out += terminal_key_bytes(k.glfw_key, k.mods, app_cursor);
                   },
                   [&](const ev::Wheel& w) {
                     if (!hovered) return;
                     WheelOutcome moved =
                         terminal_wheel(w.delta_y, model.alternate_screen(), model.scroll_offset(),
                                        model.scrollback_rows());
                     out += moved.bytes;
                     model.set_scroll_offset(moved.offset);
                   },
               },
               event);
  }
  return out;
}

struct Grid {
  ImVec2 origin;
  float cell_w = 0;
  float cell_h = 0;
  ImVec2 cell(std::size_t row, std::size_t col) const {
    return {origin.x + static_cast<float>(col) * cell_w,
            origin.y + static_cast<float>(row) * cell_h};
  }
};

void paint_cells(ImDrawList& draw, TerminalModel& model, ImFont* font, float font_size,
                 const Grid& grid) {
  const TerminalSize size = model.size();
  for (std::size_t row = 0; row < size.rows; ++row) {
    const std::vector<TerminalCell> cells = model.visible_row(row);
    for (const TerminalRun& run : terminal_runs(cells)) {
      const RunColours colours = run_colours(run.style);
      const ImVec2 at = grid.cell(row, run.first_col);
      const ImVec2 end(at.x + static_cast<float>(run.cells) * grid.cell_w, at.y + grid.cell_h);
      if (colours.bg != kTerminalBackground)
        draw.AddRectFilled(at, end, to_imgui_colour(colours.bg));
      const ImU32 fg = to_imgui_colour(colours.fg);
      shell::note_glyphs(run.text);
      draw.AddText(font, font_size, at, fg, run.text.data(), run.text.data() + run.text.size());
      if (run.style.underline)
        draw.AddLine(ImVec2(at.x, end.y - 1), ImVec2(end.x, end.y - 1), fg, 1.0F);
    }
  }
}

void paint_cursor(ImDrawList& draw, TerminalModel& model, ImFont* font, float font_size,
                  const Grid& grid, bool focused) {
  const TerminalPos pos = model.cursor();
  const TerminalSize size = model.size();
  if (pos.row >= size.rows || pos.col >= size.cols) return;
  const ImVec2 at = grid.cell(pos.row, pos.col);
  const ImVec2 end(at.x + grid.cell_w, at.y + grid.cell_h);
  if (!focused) {
    draw.AddRect(at, end, to_imgui_colour(kTerminalForeground), 0.0F, 0, 1.0F);
    return;
  }
  const Colour& f = kTerminalForeground;
  draw.AddRectFilled(at, end,
                     to_imgui_colour(zk::base::premultiplied(f.r, f.g, f.b, kFocusedCursorAlpha)));
  const std::string text = model.visible_row(pos.row)[pos.col].text();
  draw.AddText(font, font_size, at, to_imgui_colour(kTerminalBackground), text.data(),
               text.data() + text.size());
}

void paint_scroll_notice(ImDrawList& draw, shell::GuiContext& ctx, std::size_t offset,
                         ImVec2 widget_min, ImVec2 widget_max) {
  const std::string text =
      fmt::format("scrolled back {} lines — type or scroll down to return", offset);
  ImFont* font = ctx.font(shell::FontId{kNoticeFontSize, shell::FontFamily::proportional()});
  const ImVec2 text_size =
      font->CalcTextSizeA(kNoticeFontSize, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
  const ImVec2 box_max(widget_max.x - kNoticeInset, widget_min.y + kNoticeInset + text_size.y + 6);
  const ImVec2 box_min(box_max.x - text_size.x - 12, widget_min.y + kNoticeInset);
  draw.AddRectFilled(box_min, box_max, to_imgui_colour(kScrollNoticeFill), 4.0F);
  draw.AddText(font, kNoticeFontSize, ImVec2(box_min.x + 6, box_min.y + 3), IM_COL32(0, 0, 0, 255),
               text.data(), text.data() + text.size());
}

}  // namespace

TerminalFrame TerminalView::ui(shell::GuiContext& ctx, const TerminalArea& area, bool may_send,
                               const TerminalUiInput& input) {
  TerminalFrame frame;
  ImFont* font = ctx.font(shell::FontId{font_size, shell::FontFamily::monospace()});
  const float cell_w = font->CalcTextSizeA(font_size, FLT_MAX, 0.0F, "M").x;
  const float cell_h = font_size;

  // The whole area, clickable; ImGui refuses an empty item.
  const ImVec2 widget_size(std::max(area.size.x, 1.0F), std::max(area.size.y, 1.0F));
  ImGui::SetCursorScreenPos(area.min);
  const bool clicked = ImGui::InvisibleButton("##terminal", widget_size);
  const bool hovered = ImGui::IsItemHovered();
  // Another widget taking the keyboard (a text field) takes the focus away.
  const bool other_widget_active = ImGui::IsAnyItemActive() && !ImGui::IsItemActive();
  if (other_widget_active || ImGui::GetIO().WantTextInput) focused_ = false;
  const bool nothing_focused =
      !focused_ && !ImGui::IsAnyItemActive() && !ImGui::GetIO().WantTextInput;
  if (clicked || std::exchange(focus_request, false) || (input.window_focused && nothing_focused))
    focused_ = true;

  const TerminalSize fitted = terminal_fit(area.size.x, area.size.y, cell_w, cell_h);
  if (fitted != model.size()) {
    model.resize(fitted);
    frame.resize = fitted;
  }

  // The model's answers to the shell's queries go whenever the shell may be sent anything.
  std::string bytes = model.take_answers();
  const bool running = !shell_end.has_value();
  if (!may_send || !running) bytes.clear();
  if (may_send && focused_ && running) {
    const std::string typed = input_bytes(model, input.events, hovered);
    if (!typed.empty()) model.set_scroll_offset(0);
    bytes += typed;
  }
  frame.bytes.assign(bytes.begin(), bytes.end());

  ImDrawList& draw = *ImGui::GetWindowDrawList();
  const ImVec2 widget_max(area.min.x + area.size.x, area.min.y + area.size.y);
  draw.PushClipRect(area.min, widget_max, true);
  draw.AddRectFilled(area.min, widget_max, to_imgui_colour(kTerminalBackground));
  const Grid grid{ImVec2(area.min.x + kTerminalMargin, area.min.y + kTerminalMargin), cell_w,
                  cell_h};
  paint_cells(draw, model, font, font_size, grid);
  const std::size_t offset = model.scroll_offset();
  if (model.cursor_visible() && offset == 0 && running)
    paint_cursor(draw, model, font, font_size, grid, focused_);
  if (offset > 0) paint_scroll_notice(draw, ctx, offset, area.min, widget_max);
  draw.PopClipRect();
  return frame;
}

void send_terminal_frame(TerminalFrame frame, const TerminalMessageSink& sink) {
  if (frame.resize)
    sink(zk::proto::to_host::TerminalResize{frame.resize->cols, frame.resize->rows});
  if (!frame.bytes.empty()) sink(zk::proto::to_host::TerminalInput{std::move(frame.bytes)});
}

}  // namespace zorvik::gui::viewer
