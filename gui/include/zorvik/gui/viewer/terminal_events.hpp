// The window's input events as the remote terminal reads them: key presses and releases with the
// modifiers held, typed characters as UTF-8 and the wheel's vertical turn.
#pragma once

#include <span>
#include <vector>

#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/viewer/terminal_view.hpp"

namespace zorvik::gui::viewer {

// `held` is kept across frames: the window system's typed characters carry no modifiers, so they
// take those of the keys before them.
std::vector<TerminalEvent> terminal_events(std::span<const shell::InputEvent> events,
                                           TerminalModifiers& held);

}  // namespace zorvik::gui::viewer
