#include "zk/media/displays.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "zk/base/error_texts.hpp"

namespace zk::media {

bool monitor_order_less(const MonitorInfo& a, const MonitorInfo& b) {
  if (a.primary != b.primary) return a.primary;
  if (a.rect.x != b.rect.x) return a.rect.x < b.rect.x;
  return a.rect.y < b.rect.y;
}

void sort_display_order(std::vector<MonitorInfo>& monitors) {
  // Stable: ties keep the order the system listed them in. (std::stable_sort does the same, but
  // libstdc++'s warns with clang.)
  std::vector<std::size_t> order(monitors.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (monitor_order_less(monitors[a], monitors[b])) return true;
    if (monitor_order_less(monitors[b], monitors[a])) return false;
    return a < b;
  });
  std::vector<MonitorInfo> sorted;
  sorted.reserve(monitors.size());
  for (const std::size_t i : order)
    sorted.push_back(std::move(monitors[i]));
  monitors = std::move(sorted);
}

Result<std::vector<MonitorInfo>> list_monitors(DisplaySource& source) {
  auto monitors = source.monitors();
  // The enumeration's own text, in its short form, is the whole message.
  if (!monitors) return fail(errors::enumerate_displays_failed(monitors.error().short_text()));
  sort_display_order(*monitors);
  return monitors;
}

std::string display_name(const MonitorInfo& monitor, std::size_t position) {
  if (auto name = edid_monitor_name(monitor.edid)) return *name;
  if (!monitor.output_name.empty()) return monitor.output_name;
  return fmt::format("Display {}", position + 1);
}

Result<std::vector<DisplayInfo>> list_displays(DisplaySource& source) {
  auto monitors = list_monitors(source);
  if (!monitors) return fail(std::move(monitors.error()));
  std::vector<DisplayInfo> displays;
  displays.reserve(monitors->size());
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const MonitorInfo& m = (*monitors)[i];
    displays.push_back(DisplayInfo{.name = display_name(m, i),
                                   .index = static_cast<std::uint32_t>(i),
                                   .width = m.rect.width,
                                   .height = m.rect.height,
                                   .primary = m.primary});
  }
  return displays;
}

Result<std::vector<Rect>> monitor_rects(DisplaySource& source) {
  auto monitors = list_monitors(source);
  if (!monitors) return fail(std::move(monitors.error()));
  std::vector<Rect> rects;
  rects.reserve(monitors->size());
  for (const MonitorInfo& m : *monitors)
    rects.push_back(monitor_rect(m));
  return rects;
}

Result<Rect> virtual_screen_bounds(std::span<const Rect> rects) {
  if (rects.empty()) return fail(Error::from_text("no displays"));
  std::int64_t left = rects[0].x;
  std::int64_t top = rects[0].y;
  std::int64_t right = left + rects[0].width;
  std::int64_t bottom = top + rects[0].height;
  for (const Rect& r : rects.subspan(1)) {
    left = std::min<std::int64_t>(left, r.x);
    top = std::min<std::int64_t>(top, r.y);
    right = std::max<std::int64_t>(right, std::int64_t{r.x} + r.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{r.y} + r.height);
  }
  constexpr std::int64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
  // left and top are the smallest of 32-bit values, so they fit; sizes saturate.
  return Rect{.x = static_cast<std::int32_t>(left),
              .y = static_cast<std::int32_t>(top),
              .width = static_cast<std::uint32_t>(std::min(right - left, kMaxSize)),
              .height = static_cast<std::uint32_t>(std::min(bottom - top, kMaxSize))};
}

Result<Rect> virtual_screen_bounds(DisplaySource& source) {
  auto rects = monitor_rects(source);
  if (!rects) return fail(std::move(rects.error()));
  return virtual_screen_bounds(*rects);
}

}  // namespace zk::media
