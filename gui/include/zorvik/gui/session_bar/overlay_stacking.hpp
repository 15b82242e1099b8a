// Keeps the drawing overlays above every other program's windows and below the session bar's
// own: a thread of its own watches the root window's children (SubstructureNotify) and, whenever
// a window is mapped or restacked, puts the overlays back between the two.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zk/base/error.hpp"

namespace zorvik::gui::session_bar {

class OverlayStacking {
 public:
  virtual ~OverlayStacking() = default;
  // The overlays' X11 windows now shown (none: the empty list), and the bar's own windows (the
  // bar, its chat window), which stay above them so that they can still be clicked.
  virtual void keep_on_top(std::vector<std::uint32_t> overlays,
                           std::vector<std::uint32_t> above = {}) = 0;
};

// A connection of its own to the display in DISPLAY and its thread, both ended with it.
zk::Result<std::unique_ptr<OverlayStacking>> start_overlay_stacking();

// One child of the root window, as the stack lists them from the bottom up: whether it shows
// anything (mapped, viewable and not input-only).
struct StackEntry {
  std::uint32_t window = 0;
  bool shown = false;
};
// One of the bar's windows and the root's child that holds it: itself, or a window manager's
// frame.
struct BarTop {
  std::uint32_t client = 0;
  std::uint32_t top = 0;
};
// What puts the stack in order.
struct StackFix {
  // The bar's windows to raise above everything, in this order: only windows no window manager
  // stacks, which nothing else keeps on top.
  std::vector<std::uint32_t> raise_bar;
  // The root child the overlays go directly below (the bar's lowest), in their order.
  std::optional<std::uint32_t> overlays_below;
  // Without the bar's windows: the overlays above everything.
  bool overlays_on_top = false;
  bool needed() const { return !raise_bar.empty() || overlays_below || overlays_on_top; }
};
// The overlays must lie above every window that shows, except the bar's own and whatever lies
// above the bar's lowest window when a window manager stacks it; the bar's windows above them.
StackFix stack_fix(std::span<const StackEntry> stack, std::span<const std::uint32_t> overlays,
                   std::span<const BarTop> bar);

}  // namespace zorvik::gui::session_bar
