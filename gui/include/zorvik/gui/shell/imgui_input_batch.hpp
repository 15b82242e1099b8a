// How much of the input waiting for a window's ImGui context it may take in one frame.
#pragma once

#include <cstddef>
#include <span>

#include "zorvik/gui/shell/native_window.hpp"

namespace zorvik::gui::shell {

// ImGui reads keys and buttons as held or not at the start of a frame, so a key or button that
// changes twice between two frames (a quick tap, a press again after a release, a typing tool)
// would lose one change: the leading events up to the second change of any one key or button
// go this frame, the rest the next. A button's change ends its frame, and a press has a frame of
// its own against typing: what is typed just before a click stays in the field the click leaves,
// what is typed right after it goes into the field it lands on, and a press or release counts
// where the pointer was then. Never fewer than one, so the queue always moves.
std::size_t imgui_input_batch(std::span<const InputEvent> waiting);

}  // namespace zorvik::gui::shell
