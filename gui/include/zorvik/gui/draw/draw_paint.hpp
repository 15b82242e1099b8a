// Painting the board's marks over a picture, and the small vector icons of the drawing tools
// and actions, on the toolkit's draw list. Mark colours are kept straight (not premultiplied);
// the see-through tools cover 35 %.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <imgui.h>

#include "zorvik/gui/draw/draw_input.hpp"
#include "zorvik/gui/draw/draw_state.hpp"

namespace zorvik::gui::draw {

// Each of red, green and blue times alpha / 255, rounded; alpha 0 gives nothing at all.
Rgba premultiply(const Rgba& straight);
// Each premultiplied channel times k, + 0.5, truncated into 0..255.
Rgba scale_premultiplied(const Rgba& premultiplied, float k);
// A premultiplied colour as the draw list takes it (straight).
ImU32 straight(const Rgba& premultiplied);
// The colour a mark is painted in, as the draw list takes it.
ImU32 mark_paint_colour(const Mark& mark);

// No point: nothing; one: a dot of `width`; more: an open line with round ends.
void paint_stroke(ImDrawList* list, std::span<const ImVec2> points, float width, ImU32 colour);
// Every mark of `display`, in board order. `font` (the toolkit's when null) lays out the texts.
void paint_drawings(ImDrawList* list, const PictureRect& rect, std::span<const Mark> marks,
                    std::uint32_t display, ImFont* font = nullptr);
void paint_mark(ImDrawList* list, const PictureRect& rect, const Mark& mark, ImFont* font);

enum class DrawIcon : std::uint8_t {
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
  Close = 10,
  Undo = 11,
  Redo = 12,
  ClearMine = 13,
  ClearAll = 14,
  Eraser = 255,
};
DrawIcon tool_icon(DrawTool tool);

// The icon in a 14 x 14 point box centred in the rectangle; colours straight.
void paint_draw_icon(ImDrawList* list, ImVec2 min, ImVec2 max, DrawIcon icon, ImU32 ink,
                     ImU32 current, ImFont* font = nullptr);
// The undo arc in the box at `box_min` (14 x 14): 15 points, mirrored for redo.
std::array<ImVec2, 15> collect_arc_points(ImVec2 box_min, bool mirrored);

}  // namespace zorvik::gui::draw
