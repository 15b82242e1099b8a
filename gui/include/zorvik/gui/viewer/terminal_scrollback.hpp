// The rows that scrolled off the top of the normal screen, newest last, up to a fixed number.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "zorvik/gui/viewer/terminal_cells.hpp"

namespace zorvik::gui::viewer {

inline constexpr std::size_t kTerminalScrollbackRows = 5000;

class TerminalScrollback {
 public:
  explicit TerminalScrollback(std::size_t capacity = kTerminalScrollbackRows)
      : capacity_(capacity) {}

  // Keeps the row without its trailing blanks; the oldest row goes when the store is full.
  // `continues`: the row's text wrapped on into the next row.
  void push(std::span<const TerminalCell> row, bool continues = false);
  // The newest row, taken back (the screen grew), as `cols` cells; none when empty.
  std::optional<std::vector<TerminalCell>> pop(std::size_t cols);
  // Row `i`, 0 the oldest, as `cols` cells: cut, or filled out with blanks.
  std::vector<TerminalCell> row(std::size_t i, std::size_t cols) const;
  bool continues(std::size_t i) const { return i < continues_.size() && continues_[i]; }
  std::size_t size() const { return rows_.size(); }

 private:
  std::size_t capacity_;
  std::deque<std::vector<TerminalCell>> rows_;
  std::deque<bool> continues_;
};

}  // namespace zorvik::gui::viewer
