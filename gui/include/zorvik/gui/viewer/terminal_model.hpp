// The terminal emulator model over libvterm: shell output in, the screen's cells, cursor and
// modes out, with the rows scrolled off the normal screen kept for scrolling back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zorvik/gui/viewer/terminal_cells.hpp"
#include "zorvik/gui/viewer/terminal_fit.hpp"
#include "zorvik/gui/viewer/terminal_scrollback.hpp"

namespace zorvik::gui::viewer {

struct TerminalPos {
  std::size_t row = 0;
  std::size_t col = 0;
  friend bool operator==(const TerminalPos&, const TerminalPos&) = default;
};

class TerminalModel {
 public:
  // Each count is kept within 2 to 1,000.
  explicit TerminalModel(TerminalSize size = {},
                         std::size_t scrollback_rows = kTerminalScrollbackRows);
  ~TerminalModel();
  TerminalModel(TerminalModel&&) noexcept;
  TerminalModel& operator=(TerminalModel&&) noexcept;

  // Shell output, in any pieces.
  void feed(std::span<const std::uint8_t> bytes);
  void feed(std::string_view bytes);
  // Output was dropped before the next piece: what was cut off in the middle ends here.
  void restart_after_gap();
  // Feeds the start of `bytes` that may touch about `most_cells` cells (at least one byte); a
  // line feed or an erase may touch the whole screen. Returns how many bytes it took.
  std::size_t feed_some(std::span<const std::uint8_t> bytes, std::size_t most_cells);
  // The answers the model gave to the shell's queries (device attributes, cursor position)
  // since the last call: they go back to the shell as if typed.
  std::string take_answers();

  TerminalSize size() const;
  // Both screens; each count kept within 2 to 1,000.
  void resize(TerminalSize size);

  // Visible row `row` (0 at the top), following the scrollback offset: the older rows come
  // from the scrollback, the rest from the screen.
  std::vector<TerminalCell> visible_row(std::size_t row) const;
  // Visible row `row`'s text wrapped on into the next visible row.
  bool visible_row_continues(std::size_t row) const;
  // The visible rows as text: one line per row, without its trailing blanks, a wrapped row
  // running on into the next without a break, and no line breaks at the end.
  std::string screen_text() const;
  TerminalPos cursor() const;

  bool cursor_visible() const;
  bool alternate_screen() const;
  // The shell's application-cursor-keys and bracketed-paste modes, asked of the model.
  bool application_cursor();
  bool bracketed_paste();

  // How many rows the view is moved back (0 = live) and how many the active screen has to show:
  // none on the alternate screen.
  std::size_t scroll_offset() const;
  std::size_t scrollback_rows() const;
  // Kept within 0 and `scrollback_rows()`.
  void set_scroll_offset(std::size_t offset);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::gui::viewer
