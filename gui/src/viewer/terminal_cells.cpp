#include "zorvik/gui/viewer/terminal_cells.hpp"

#include "zk/base/utf8.hpp"

namespace zorvik::gui::viewer {

std::string TerminalCell::text() const {
  std::string out;
  if (wide_tail) return out;
  for (char32_t c : chars) {
    if (c == 0) break;
    // Not a character (a surrogate or beyond the last plane): the replacement character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    zk::base::append_utf8(out, c);
  }
  return out;
}

bool TerminalCell::blank() const {
  return chars[0] == 0 && !wide_tail && bg.kind == TerminalColour::Kind::Default && !inverse &&
         !underline;
}

std::vector<TerminalRun> terminal_runs(std::span<const TerminalCell> row) {
  std::vector<TerminalRun> runs;
  for (std::size_t col = 0; col < row.size(); ++col) {
    const TerminalCell& cell = row[col];
    if (runs.empty() || runs.back().style != cell.style())
      runs.push_back(TerminalRun{col, 0, {}, cell.style()});
    TerminalRun& run = runs.back();
    ++run.cells;
    if (cell.wide_tail) continue;
    const std::string text = cell.text();
    run.text += text.empty() ? std::string(" ") : text;
  }
  return runs;
}

}  // namespace zorvik::gui::viewer
