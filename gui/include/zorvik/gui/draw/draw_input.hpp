// Pointer input over a picture turned into drawing operations: strokes and shapes that grow
// while dragged (passed on at most every 50 ms under one id), the eraser, smart shapes, and the
// text box of the text tools.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/gui/draw/draw_state.hpp"
#include "zorvik/gui/shell/native_window.hpp"

namespace zorvik::gui::draw {

// Where the picture is shown, in screen points.
struct PictureRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The picture area's interaction this frame, for the primary button.
struct PointerResponse {
  bool clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  // The pointer now, when known.
  std::optional<std::array<float, 2>> pointer;
  // Where the button went down, when the toolkit knows it.
  std::optional<std::array<float, 2>> pressed_at;
};

// The operating system's randomness and the clock, replaceable for tests.
struct DrawSeams {
  std::function<std::uint64_t()> new_id;
  std::function<Instant()> now;
};
// 8 bytes from getrandom(2).
std::uint64_t random_mark_id();
DrawSeams default_draw_seams();

enum class DrawCursor : std::uint8_t { Crosshair, IBeam };

// A pointer position as picture fractions, each clamped to 0..1.
PointF picture_fraction(const PictureRect& rect, std::array<float, 2> at);

// What the caller's picture shows and who draws.
struct DrawTarget {
  PictureRect rect;
  std::uint32_t display = 0;
  // The picture's width / height.
  float aspect = 1.0F;
  std::string_view author;
  DrawRights rights;
};

// Steps 1 to 4 of a frame: the cursor wanted, text boxes opened, erasing and strokes. The
// operations are appended to `ops`.
DrawCursor draw_pointer_input(const PointerResponse& response, const DrawTarget& target,
                              DrawState& state, const Board& board, const DrawSeams& seams,
                              std::vector<Annotate>& ops);

enum class TextBoxOutcome : std::uint8_t { Cancel = 0, Commit = 1, Typing = 2 };

// The open text box's place and look for one frame.
struct TextBoxSettings {
  std::array<float, 2> anchor{0, 0};
  PictureRect picture;
  bool sticky = false;
  Rgba colour{255, 255, 255, 255};
  float font_size = 12.0F;
  std::string id;
};

// The paper of a sticky note: each of red, green and blue 60 % of the way to 255, opaque.
Rgba paper_colour(const Rgba& colour);
// The font size of an open text box, at least 12 points.
float text_box_font_size(const Mark& mark, const PictureRect& picture);
// The box's width: clamp(right edge − anchor − 8, 120, 600) for text, 0.16 × the height for a
// sticky note.
float text_box_width(const TextBoxSettings& settings);
// The outcome as this frame's input gives it: Escape wins over Enter without Shift.
TextBoxOutcome text_box_outcome(std::span<const shell::InputEvent> events);
// Cuts `text` to at most `limit` bytes, on a character boundary.
void cut_to_bytes(std::string& text, std::size_t limit);

// The multi-line box editing `text` for one frame, with the hint "Type, then Enter", holding the
// keyboard; at most the board's text limit.
TextBoxOutcome draw_text_box(std::string& text, const TextBoxSettings& settings,
                             std::span<const shell::InputEvent> events);

// Follows the primary button over the picture's item from frame to frame.
struct DragTracker {
  bool dragging = false;
};
// The last item's response, as the toolkit reports it this frame.
PointerResponse item_response(DragTracker& tracker, bool item_clicked);

// One frame of drawing over the picture: the pointer input of `response`, then the open text
// box in its floating area. `events` are the frame's input as it stands.
std::vector<Annotate> draw_input(const PointerResponse& response, const DrawTarget& target,
                                 DrawState& state, const Board& board, const DrawSeams& seams,
                                 std::span<const shell::InputEvent> events);

}  // namespace zorvik::gui::draw
