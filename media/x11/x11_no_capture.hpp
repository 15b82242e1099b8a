// Windows that ask to stay out of this computer's screen capture (the session bar, the drawing
// overlay): X11 copies the root window whole, so their area is blacked out in the picture.
#pragma once

#include "x11_connection.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/rect.hpp"

namespace zk::media::x11 {

inline constexpr const char* kNoCaptureProperty = "_ZORVIK_NO_CAPTURE";

// Blacks out, in `frame` (the copy of `rect` of the root window), every viewable top-level
// window carrying the property, found on the root's children or, under a window manager's
// frames, on their children. A window that wants to be seen (ZORVIK_OVERLAY_IN_CAPTURE) does not
// carry it.
void black_out_marked_windows(const Connection& conn, const Rect& rect, CapturedFrame& frame);

}  // namespace zk::media::x11
