// What GLFW 3.3 does not offer for a window on X11: its window-manager state before it is
// mapped, leaving the focus alone, marks on the window, and moving it with the pointer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Xlib's own types, named without its header: it defines macros (Status, None, Bool) that
// would change the code that includes this one.
struct _XDisplay;

namespace zorvik::gui::shell::x11 {

using Display = ::_XDisplay;
using XWindow = unsigned long;

// Before mapping: _NET_WM_STATE with ABOVE and SKIP_TASKBAR/SKIP_PAGER as asked, and an input
// hint of false when the window must never take the keyboard focus.
void set_initial_state(Display* display, XWindow window, bool above, bool skip_taskbar,
                       bool never_focus);

// Sets a CARDINAL property of value 1; true when the server took it.
bool mark_window(Display* display, XWindow window, const char* property);

// An EWMH window manager that moves windows on request runs.
bool window_manager_moves(Display* display);

// Hands the window to the window manager's move loop, the pointer's button 1 held since it was
// pressed at `pressed_at` (root coordinates): the window moves as the pointer has moved since.
void start_move(Display* display, XWindow window, std::array<int, 2> pressed_at);

// The pointer on the root window and whether button 1 is down.
struct Pointer {
  std::array<int, 2> root;
  bool button1 = false;
};
std::optional<Pointer> pointer(Display* display, XWindow window);

// Before mapping: the window manager leaves the window alone (no frame, no moves, no focus).
void set_override_redirect(Display* display, XWindow window);
// The pointer goes through the window to what lies below (an empty input shape), or the whole
// window takes it again.
void set_input_passthrough(Display* display, XWindow window, bool through);
// The keyboard goes to the window, which the window manager would never give it.
void take_keyboard(Display* display, XWindow window);
// The window shows only where `bits` is set: rows of `width` bits, each row padded to a byte,
// the lowest bit first; an empty `bits` shows nothing of it.
void set_bounding_mask(Display* display, XWindow window, int width, int height,
                       const std::vector<std::uint8_t>& bits);
// Above its siblings again.
void raise(Display* display, XWindow window);

// A new size or place of the window waits among the events already read from the server, not
// yet handed to GLFW. The events stay where they are.
bool configure_waiting(Display* display, XWindow window);

}  // namespace zorvik::gui::shell::x11
