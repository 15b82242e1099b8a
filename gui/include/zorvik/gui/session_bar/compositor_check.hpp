// Whether a compositing window manager runs on the bar's screen: the owner of the selection
// _NET_WM_CM_S{n}. Without one, see-through pixels of an overlay show black.
#pragma once

#include <functional>

#include "zk/base/error.hpp"

namespace zorvik::gui::session_bar {

// Asks the X server each time it is called; its own connection to the display.
zk::Result<std::function<bool()>> connect_compositor_check();

}  // namespace zorvik::gui::session_bar
