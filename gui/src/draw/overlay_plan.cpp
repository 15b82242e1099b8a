#include "zorvik/gui/draw/overlay_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zorvik::gui::draw {

std::vector<OverlayWindow> plan_overlays(OverlayState& state, const Board& board, bool drawing,
                                         Instant now, std::optional<float> scale,
                                         const MonitorSource& monitors) {
  std::vector<OverlayWindow> out;
  if (board.marks.empty() && !drawing) {
    state.overlay_frames.clear();
    state.styled_overlays.clear();
    return out;
  }
  if (!state.monitors_read_at || now - *state.monitors_read_at > kMonitorsReadEvery) {
    state.monitors_read_at = now;
    auto read = monitors ? monitors() : zk::Result<std::vector<zk::media::Rect>>{};
    state.monitors = read ? std::move(*read) : std::vector<zk::media::Rect>{};
  }
  std::set<std::uint32_t> chosen;
  const auto count = static_cast<std::uint32_t>(state.monitors.size());
  if (drawing) {
    for (std::uint32_t d = 0; d < count; ++d)
      chosen.insert(d);
  } else {
    for (const Mark& m : board.marks) {
      if (m.display < count) chosen.insert(m.display);
    }
  }
  std::erase_if(state.overlay_frames, [&](const auto& e) { return !chosen.contains(e.first); });
  std::erase_if(state.styled_overlays, [&](std::uint32_t d) { return !chosen.contains(d); });
  const float s = scale ? std::max(*scale, 0.25F) : 1.0F;
  bool first = true;
  for (std::uint32_t d : chosen) {
    const zk::media::Rect& r = state.monitors[d];
    OverlayWindow w;
    w.display = d;
    w.title = fmt::format("Zorvik drawing {}", d);
    w.monitor = r;
    w.position = {static_cast<float>(r.x) / s, static_cast<float>(r.y - 1) / s};
    w.size = {static_cast<float>(r.width) / s, static_cast<float>(r.height) / s};
    const std::uint32_t frames = ++state.overlay_frames[d];
    w.visible = frames >= kOverlayVisibleFrom;
    w.pass_through = !drawing;
    w.palette = drawing && first;
    w.style = !state.styled_overlays.contains(d);
    out.push_back(std::move(w));
    first = false;
  }
  return out;
}

std::array<float, 2> overlay_palette_position(const OverlayState& state,
                                              std::array<float, 2> area_min) {
  return {area_min[0] + 16.0F, area_min[1] + state.palette_offset + 12.0F + 40.0F};
}

float monitor_aspect(const zk::media::Rect& monitor) {
  return static_cast<float>(monitor.width) /
         static_cast<float>(std::max<std::uint32_t>(monitor.height, 1));
}

}  // namespace zorvik::gui::draw
