// Keeps the drawing overlays above every other window: a thread of its own watches the root
// window's children (SubstructureNotify) and, whenever a window is mapped or restacked above an
// overlay, raises the overlays again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zk/base/error.hpp"

namespace zorvik::gui::session_bar {

class OverlayStacking {
 public:
  virtual ~OverlayStacking() = default;
  // The overlays' X11 windows now shown; the empty list when there are none.
  virtual void keep_on_top(std::vector<std::uint32_t> windows) = 0;
};

// A connection of its own to the display in DISPLAY and its thread, both ended with it.
zk::Result<std::unique_ptr<OverlayStacking>> start_overlay_stacking();

}  // namespace zorvik::gui::session_bar
