// The host's monitors in display order (primary first, then by left edge, then by top edge) and
// what the program asks about them. A display index is a position in this order everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/rect.hpp"

namespace zk::media {

// One monitor as the windowing system describes it.
struct MonitorInfo {
  // The system's own id of the monitor (a RandR monitor or CRTC, a Xinerama screen, the root).
  std::uint32_t handle = 0;
  Rect rect;
  bool primary = false;
  // The EDID block of the monitor's first output; empty when it has none.
  std::vector<std::uint8_t> edid;
  // The name of the monitor's first output (for example "HDMI-1"); empty when unknown.
  std::string output_name;
};

// One monitor as the host reports it.
struct DisplayInfo {
  std::string name;
  std::uint32_t index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// Where the monitor list comes from: the X server, or a fixed list in tests.
class DisplaySource {
 public:
  virtual ~DisplaySource() = default;
  // Every monitor, in the system's own order.
  virtual Result<std::vector<MonitorInfo>> monitors() = 0;
};

// True when `a` comes before `b` in display order; equal keys give false.
bool monitor_order_less(const MonitorInfo& a, const MonitorInfo& b);

// Stable: monitors with equal keys keep the system's order.
void sort_display_order(std::vector<MonitorInfo>& monitors);

// The monitors in display order; "enumerate displays: {}" when the system cannot list them.
Result<std::vector<MonitorInfo>> list_monitors(DisplaySource& source);

// The monitor-name descriptor (tag 0xFC) of an EDID block, trimmed of line breaks and spaces;
// nothing when the block is not an EDID, has no such descriptor, or the name is empty or not
// printable ASCII.
std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

// The monitor's name from its EDID, else its output name, else "Display {position + 1}".
std::string display_name(const MonitorInfo& monitor, std::size_t position);

Result<std::vector<DisplayInfo>> list_displays(DisplaySource& source);

inline Rect monitor_rect(const MonitorInfo& monitor) {
  return monitor.rect;
}

Result<std::vector<Rect>> monitor_rects(DisplaySource& source);

// The rectangle around every given one; "no displays" for none. Worked out in 64 bits: edges
// beyond the 32-bit range saturate instead of wrapping.
Result<Rect> virtual_screen_bounds(std::span<const Rect> rects);
Result<Rect> virtual_screen_bounds(DisplaySource& source);

}  // namespace zk::media
