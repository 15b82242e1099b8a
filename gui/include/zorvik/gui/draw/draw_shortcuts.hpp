// The drawing keys, taken out of a frame's ordered input before the GUI and the remote see it:
// Escape, the tools' letters and digits, C for the colours, [ and ] for the size, S for smart
// shapes, undo, redo and Delete.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "zorvik/gui/draw/draw_state.hpp"
#include "zorvik/gui/shell/native_window.hpp"

namespace zorvik::gui::draw {

// A key and the modifiers it needs. Ctrl must be held exactly as asked; Alt and Shift held
// beyond the pattern do not prevent a match.
struct KeyPattern {
  int key = 0;  // a GLFW key
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

bool matches(const shell::InputEvent& event, const KeyPattern& pattern);
// Removes every press of the pattern from `events`; how many there were.
std::size_t consume(std::vector<shell::InputEvent>& events, const KeyPattern& pattern);

// The frame's drawing keys: the matching presses leave `events`, the state changes and the
// operations they give are returned in order. Call only while drawing is on, no text box is
// open and no widget holds the keyboard.
std::vector<Annotate> draw_shortcuts(std::vector<shell::InputEvent>& events, DrawState& state,
                                     const Board& board, std::string_view author);

// The same, doing nothing unless drawing is on, no text box is open and `keyboard_taken` (a
// widget had the keyboard last frame) is false.
std::vector<Annotate> draw_shortcuts_when_idle(std::vector<shell::InputEvent>& events,
                                               DrawState& state, const Board& board,
                                               std::string_view author, bool keyboard_taken);

}  // namespace zorvik::gui::draw
