// One person's drawing tools: the tool, colour and size in use, whether drawing is on, the
// stroke and text box under way, and the marks taken back by undo. The session window keeps one
// (as the author "You"), the session bar another (as the empty author). Every action gives
// Annotate operations that the owner applies to its board and passes on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/client/annotate/board.hpp"
#include "zk/proto/annotate.hpp"

namespace zorvik::gui::draw {

using zk::client::annotate::Board;
using zk::proto::Annotate;
using zk::proto::Mark;
using zk::proto::MarkTool;
using zk::proto::PointF;
using zk::proto::Rgba;
using Instant = std::chrono::steady_clock::time_point;

// A MarkTool value, or the eraser.
enum class DrawTool : std::uint8_t {
  Pen = 0,
  Highlighter = 1,
  Line = 2,
  Arrow = 3,
  Rectangle = 4,
  Ellipse = 5,
  Triangle = 6,
  Text = 7,
  Sticky = 8,
  Area = 9,
  Eraser = 255,
};

enum class StrokeSize : std::uint8_t { Thin = 0, Regular = 1, Thick = 2 };

// The tools as the lists, the palette's rows and the number keys offer them. Sticky is left out.
inline constexpr std::array<DrawTool, 10> kToolOrder{
    DrawTool::Pen,   DrawTool::Highlighter, DrawTool::Area,    DrawTool::Line,
    DrawTool::Arrow, DrawTool::Rectangle,   DrawTool::Ellipse, DrawTool::Triangle,
    DrawTool::Text,  DrawTool::Eraser};

struct NamedColour {
  const char* name;
  Rgba rgba;
};
// In cycle order, all opaque.
inline constexpr std::array<NamedColour, 16> kDrawColors{{
    {"Red", {0xE5, 0x39, 0x35, 0xFF}},
    {"Orange", {0xFB, 0x8C, 0x00, 0xFF}},
    {"Yellow", {0xFD, 0xD8, 0x35, 0xFF}},
    {"Lime", {0x7C, 0xB3, 0x42, 0xFF}},
    {"Green", {0x3E, 0xB8, 0x8A, 0xFF}},
    {"Cyan", {0x00, 0xAC, 0xC1, 0xFF}},
    {"Blue", {0x1E, 0x88, 0xE5, 0xFF}},
    {"Indigo", {0x39, 0x49, 0xAB, 0xFF}},
    {"Purple", {0x8E, 0x24, 0xAA, 0xFF}},
    {"Magenta", {0xD8, 0x1B, 0x60, 0xFF}},
    {"Pink", {0xF4, 0x8F, 0xB1, 0xFF}},
    {"Brown", {0x6D, 0x4C, 0x41, 0xFF}},
    {"Black", {0x21, 0x21, 0x21, 0xFF}},
    {"Grey", {0x75, 0x75, 0x75, 0xFF}},
    {"Light grey", {0xBD, 0xBD, 0xBD, 0xFF}},
    {"White", {0xFF, 0xFF, 0xFF, 0xFF}},
}};

// Stroke widths by size, as fractions of the picture's height.
inline constexpr std::array<float, 3> kPenWidths{0.002F, 0.004F, 0.008F};
inline constexpr std::array<float, 3> kHighlighterWidths{0.008F, 0.016F, 0.032F};

struct Typing {
  Mark mark;
  std::string text;
};

struct DrawState {
  // Marks taken back by undo, newest last.
  std::vector<Mark> redo_stack;
  std::optional<Mark> stroke;
  PointF stroke_start{0.0F, 0.0F};
  std::optional<Typing> typing;
  Instant last_stroke_sent{};
  Rgba color = kDrawColors[0].rgba;
  bool drawing = false;
  bool smart_shapes = true;
  StrokeSize size = StrokeSize::Regular;
  DrawTool tool = DrawTool::Pen;

  explicit DrawState(Instant now = std::chrono::steady_clock::now()) : last_stroke_sent(now) {}

  // Closes the text box without committing and drops the stroke; nothing is sent.
  void cancel_pending();
  // Takes back the newest mark of `author`: an erase of its id, a copy kept for redo.
  std::optional<Annotate> undo_last(const Board& board, std::string_view author);
  // Puts the newest undone mark back, unchanged.
  std::optional<Annotate> redo_last();
  // Erases every mark of `author`.
  std::optional<Annotate> clear_mine(const Board& board, std::string_view author) const;
  // Drawing on or off; off drops what is under way.
  void set_drawing(bool on);
};

// What the holder of the tools may do to the board beyond their own marks. The host drops an
// erase of others' marks and a clear from a session that does not control, so a session window
// offers neither then: its board would no longer match the host's.
struct DrawRights {
  bool erase_others = true;
  bool clear_all = true;
};

// "Pen" … "Eraser" through the UI tweaks; anything outside the tools is "Eraser".
std::string draw_tool_name(DrawTool tool);
// "{} · {}" with the letter key and (position + 1) mod 10; the digit alone without a letter.
std::string draw_tool_shortcut(DrawTool tool, std::size_t position);
// The letter key of a tool (upper case), 0 for none.
char tool_letter(DrawTool tool);
// The mark tool a drawing tool makes; none for the eraser.
std::optional<MarkTool> mark_tool(DrawTool tool);
// The width of a new mark of this tool and size.
float stroke_width(DrawTool tool, StrokeSize size);
// The place of `color` in kDrawColors; none for another colour.
std::optional<std::size_t> color_index(const Rgba& color);
// "Thin", "Regular", "Thick" (untweaked).
const char* size_name(StrokeSize size);

// Enabled states of the undo, redo and clear controls.
bool can_undo(const Board& board, std::string_view author);
bool can_redo(const DrawState& state);
bool can_clear_mine(const Board& board, std::string_view author);
bool can_clear_all(const Board& board, const DrawRights& rights);

}  // namespace zorvik::gui::draw
