#include "zorvik/gui/viewer/terminal_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorvik::gui::viewer {

namespace {

std::uint16_t cells_in(float length, float cell) {
  const double n = std::floor((static_cast<double>(length) - 2 * kTerminalMargin) / cell);
  // Written so that not-a-number lands on the least count.
  if (!(n >= kTerminalMinCells)) return kTerminalMinCells;
  if (n > kTerminalMaxCells) return kTerminalMaxCells;
  return static_cast<std::uint16_t>(n);
}

constexpr int kWheelRowsPerStep = 3;
constexpr std::size_t kMostWheelArrows = 10;

}  // namespace

TerminalSize terminal_fit(float width, float height, float cell_width, float cell_height) {
  return {cells_in(width, cell_width), cells_in(height, cell_height)};
}

WheelOutcome terminal_wheel(float delta_y, bool alternate_screen, std::size_t offset,
                            std::size_t scrollback_rows) {
  const double turned = std::isfinite(delta_y) ? static_cast<double>(delta_y) : 0.0;
  // Far beyond any offset, yet within what the rounding can hold.
  const auto n =
      static_cast<long long>(std::llround(std::clamp(turned * kWheelRowsPerStep, -1e9, 1e9)));
  WheelOutcome out{{}, offset};
  if (alternate_screen) {
    const auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::llabs(n)), kMostWheelArrows);
    for (std::size_t i = 0; i < count; ++i)
      out.bytes += n > 0 ? "\x1b[A" : "\x1b[B";
    return out;
  }
  const long long moved =
      std::clamp(static_cast<long long>(offset) + n, 0LL, static_cast<long long>(scrollback_rows));
  out.offset = static_cast<std::size_t>(moved);
  return out;
}

}  // namespace zorvik::gui::viewer
