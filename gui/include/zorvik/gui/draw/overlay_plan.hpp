// Which drawing overlays the session bar shows in a frame, where, and how: one per monitor
// while the person here draws, else one per monitor carrying marks. Worked out without any
// window, so the native side only carries it out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/rect.hpp"
#include "zorvik/gui/draw/draw_state.hpp"

namespace zorvik::gui::draw {

inline constexpr const char* kOverlayAppId = "zorvik-drawing";
inline constexpr auto kMonitorsReadEvery = std::chrono::seconds(5);
// An overlay shows from its fourth frame in a row.
inline constexpr std::uint32_t kOverlayVisibleFrom = 4;

struct OverlayState {
  // Its place in the list is a monitor's display number.
  std::vector<zk::media::Rect> monitors;
  std::optional<Instant> monitors_read_at;
  std::set<std::uint32_t> styled_overlays;
  std::map<std::uint32_t, std::uint32_t> overlay_frames;
  float palette_offset = 56.0F;
};

struct OverlayWindow {
  std::uint32_t display = 0;
  // "Zorvik drawing {}".
  std::string title;
  // In points: one physical pixel above the monitor and as large as it.
  std::array<float, 2> position{0, 0};
  std::array<float, 2> size{0, 0};
  zk::media::Rect monitor;
  bool visible = false;
  // The pointer goes through to the programs below.
  bool pass_through = true;
  // The palette is on the first overlay only, while drawing.
  bool palette = false;
  // Its window still wants styling (found, marked, kept out of the capture).
  bool style = false;
  friend bool operator==(const OverlayWindow&, const OverlayWindow&) = default;
};

using MonitorSource = std::function<zk::Result<std::vector<zk::media::Rect>>()>;

// This frame's overlays, ascending by display; empty, with the state's frame counts and
// styling forgotten, when the board is empty and drawing is off. `scale` is the native pixels
// per point (at least 0.25; 1 when unknown).
std::vector<OverlayWindow> plan_overlays(OverlayState& state, const Board& board, bool drawing,
                                         Instant now, std::optional<float> scale,
                                         const MonitorSource& monitors);

// Where the palette first goes on the first overlay: 16 right of and 108 below its corner.
std::array<float, 2> overlay_palette_position(const OverlayState& state,
                                              std::array<float, 2> area_min);

// The monitor's width / height in pixels, the height at least 1.
float monitor_aspect(const zk::media::Rect& monitor);

}  // namespace zorvik::gui::draw
