// How many cells the terminal has in the space it is given, and what the wheel does to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvik::gui::viewer {

struct TerminalSize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

inline constexpr std::uint16_t kTerminalMinCells = 2;
inline constexpr std::uint16_t kTerminalMaxCells = 1000;
// Points between the widget's edge and the cell grid.
inline constexpr float kTerminalMargin = 4.0F;

// The cells that fit in `width` x `height` points after the margins, each count kept within
// 2 to 1,000 whatever the sizes (zero, negative or not a number included).
TerminalSize terminal_fit(float width, float height, float cell_width, float cell_height);

// A wheel turn over the terminal: on the alternate screen (a full-screen program) up to ten
// arrow keys, otherwise no bytes and the scrollback offset moves, within 0 and `scrollback_rows`.
struct WheelOutcome {
  std::string bytes;
  std::size_t offset = 0;
  friend bool operator==(const WheelOutcome&, const WheelOutcome&) = default;
};
WheelOutcome terminal_wheel(float delta_y, bool alternate_screen, std::size_t offset,
                            std::size_t scrollback_rows);

}  // namespace zorvik::gui::viewer
