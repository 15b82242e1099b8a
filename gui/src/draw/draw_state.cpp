#include "zorvik/gui/draw/draw_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::draw {

void DrawState::cancel_pending() {
  typing.reset();
  stroke.reset();
}

void DrawState::set_drawing(bool on) {
  if (!on) cancel_pending();
  drawing = on;
}

std::optional<Annotate> DrawState::undo_last(const Board& board, std::string_view author) {
  const auto newest = std::find_if(board.marks.rbegin(), board.marks.rend(),
                                   [&](const Mark& m) { return m.author == author; });
  if (newest == board.marks.rend()) return std::nullopt;
  const std::uint64_t id = newest->id;
  const auto first = std::find_if(board.marks.begin(), board.marks.end(),
                                  [&](const Mark& m) { return m.id == id; });
  redo_stack.push_back(*first);
  return Annotate{zk::proto::Erase{{id}}};
}

std::optional<Annotate> DrawState::redo_last() {
  if (redo_stack.empty()) return std::nullopt;
  Mark back = std::move(redo_stack.back());
  redo_stack.pop_back();
  return Annotate{std::move(back)};
}

std::optional<Annotate> DrawState::clear_mine(const Board& board, std::string_view author) const {
  std::vector<std::uint64_t> ids = board.mark_ids_by_author(author);
  if (ids.empty()) return std::nullopt;
  return Annotate{zk::proto::Erase{std::move(ids)}};
}

std::string draw_tool_name(DrawTool tool) {
  switch (tool) {
    case DrawTool::Pen:
      return tweaks::text("Pen");
    case DrawTool::Highlighter:
      return tweaks::text("Highlighter");
    case DrawTool::Area:
      return tweaks::text("Area highlighter");
    case DrawTool::Line:
      return tweaks::text("Line");
    case DrawTool::Arrow:
      return tweaks::text("Arrow");
    case DrawTool::Rectangle:
      return tweaks::text("Rectangle");
    case DrawTool::Ellipse:
      return tweaks::text("Ellipse");
    case DrawTool::Triangle:
      return tweaks::text("Triangle");
    case DrawTool::Text:
      return tweaks::text("Text");
    case DrawTool::Sticky:
      return tweaks::text("Sticky note");
    default:
      return tweaks::text("Eraser");
  }
}

char tool_letter(DrawTool tool) {
  switch (tool) {
    case DrawTool::Pen:
      return 'P';
    case DrawTool::Highlighter:
      return 'H';
    case DrawTool::Area:
      return 'B';
    case DrawTool::Line:
      return 'L';
    case DrawTool::Arrow:
      return 'A';
    case DrawTool::Rectangle:
      return 'R';
    case DrawTool::Ellipse:
      return 'O';
    case DrawTool::Text:
      return 'T';
    case DrawTool::Eraser:
      return 'E';
    default:
      return 0;
  }
}

std::string draw_tool_shortcut(DrawTool tool, std::size_t position) {
  const std::size_t digit = (position + 1) % 10;
  const char letter = tool_letter(tool);
  if (letter == 0) return std::to_string(digit);
  return fmt::format("{} · {}", letter, digit);
}

std::optional<MarkTool> mark_tool(DrawTool tool) {
  const auto value = static_cast<std::uint8_t>(tool);
  if (value > static_cast<std::uint8_t>(MarkTool::Area)) return std::nullopt;
  return static_cast<MarkTool>(value);
}

float stroke_width(DrawTool tool, StrokeSize size) {
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(size), 2);
  return tool == DrawTool::Highlighter ? kHighlighterWidths[i] : kPenWidths[i];
}

std::optional<std::size_t> color_index(const Rgba& color) {
  for (std::size_t i = 0; i < kDrawColors.size(); ++i) {
    if (kDrawColors[i].rgba == color) return i;
  }
  return std::nullopt;
}

const char* size_name(StrokeSize size) {
  switch (size) {
    case StrokeSize::Thin:
      return "Thin";
    case StrokeSize::Regular:
      return "Regular";
    default:
      return "Thick";
  }
}

bool can_undo(const Board& board, std::string_view author) {
  return std::any_of(board.marks.begin(), board.marks.end(),
                     [&](const Mark& m) { return m.author == author; });
}

bool can_redo(const DrawState& state) {
  return !state.redo_stack.empty();
}

bool can_clear_mine(const Board& board, std::string_view author) {
  return !board.mark_ids_by_author(author).empty();
}

bool can_clear_all(const Board& board, const DrawRights& rights) {
  return rights.clear_all && !board.marks.empty();
}

}  // namespace zorvik::gui::draw
