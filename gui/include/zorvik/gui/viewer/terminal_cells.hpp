// One cell of the terminal's screen or scrollback, and a screen row cut into the runs of cells
// that are painted together.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "zorvik/gui/viewer/terminal_colours.hpp"

namespace zorvik::gui::viewer {

struct TerminalCell {
  // The character and its combining marks, ended by 0 when fewer than six; none for a blank.
  std::array<char32_t, 6> chars{};
  // The second half of a wide character: drawn by the first.
  bool wide_tail = false;
  TerminalColour fg;
  TerminalColour bg;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool inverse = false;

  // UTF-8; empty for a blank cell and for the second half of a wide character.
  std::string text() const;
  RunStyle style() const { return {fg, bg, bold, underline, inverse}; }
  // Nothing written and nothing painted: a blank on the default background.
  bool blank() const;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// Neighbouring cells of one style. A blank cell gives a space, the second half of a wide
// character nothing; italic is not drawn and does not cut a run.
struct TerminalRun {
  std::size_t first_col = 0;
  std::size_t cells = 0;
  std::string text;
  RunStyle style;
  friend bool operator==(const TerminalRun&, const TerminalRun&) = default;
};
std::vector<TerminalRun> terminal_runs(std::span<const TerminalCell> row);

}  // namespace zorvik::gui::viewer
