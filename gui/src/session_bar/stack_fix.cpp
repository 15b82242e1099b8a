#include <algorithm>

#include "zorvik/gui/session_bar/overlay_stacking.hpp"

namespace zorvik::gui::session_bar {

StackFix stack_fix(std::span<const StackEntry> stack, std::span<const std::uint32_t> overlays,
                   std::span<const BarTop> bar) {
  const auto is_overlay = [&](std::uint32_t w) {
    return std::find(overlays.begin(), overlays.end(), w) != overlays.end();
  };
  const auto index_of = [&](std::uint32_t w) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < stack.size(); ++i)
      if (stack[i].window == w) return i;
    return std::nullopt;
  };
  std::optional<std::size_t> lowest, highest;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (!is_overlay(stack[i].window)) continue;
    if (!lowest) lowest = i;
    highest = i;
  }
  StackFix fix;
  if (!lowest) return fix;

  // The bar's windows as the stack holds them, lowest first.
  std::vector<std::pair<std::size_t, BarTop>> tops;
  for (const BarTop& b : bar) {
    const auto at = index_of(b.top);
    if (at && !is_overlay(b.top)) tops.emplace_back(*at, b);
  }
  std::sort(tops.begin(), tops.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto is_bar = [&](std::uint32_t w) {
    return std::any_of(tops.begin(), tops.end(), [&](const auto& t) { return t.second.top == w; });
  };
  const auto foreign_between = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from + 1; i < to; ++i)
      if (stack[i].shown && !is_overlay(stack[i].window) && !is_bar(stack[i].window)) return true;
    return false;
  };

  if (tops.empty()) {
    fix.overlays_on_top = foreign_between(*lowest, stack.size());
    return fix;
  }
  const std::size_t bar_lowest = tops.front().first;
  // A window manager keeps its always-on-top windows above the rest; without one nothing does,
  // and a window mapped over the bar is put below it again.
  const bool unmanaged = std::all_of(tops.begin(), tops.end(),
                                     [](const auto& t) { return t.second.top == t.second.client; });
  if (unmanaged && foreign_between(bar_lowest, stack.size())) {
    for (const auto& t : tops)
      fix.raise_bar.push_back(t.second.client);
  }
  if (!fix.raise_bar.empty() || *highest > bar_lowest || foreign_between(*lowest, bar_lowest))
    fix.overlays_below = tops.front().second.top;
  return fix;
}

}  // namespace zorvik::gui::session_bar
