#include "zorvik/gui/viewer/terminal_scrollback.hpp"

#include <algorithm>

namespace zorvik::gui::viewer {

void TerminalScrollback::push(std::span<const TerminalCell> row, bool continues) {
  if (capacity_ == 0) return;
  std::size_t used = row.size();
  while (used > 0 && row[used - 1].blank())
    --used;
  if (rows_.size() == capacity_) {
    rows_.pop_front();
    continues_.pop_front();
  }
  continues_.push_back(continues);
  rows_.emplace_back(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(used));
}

std::optional<std::vector<TerminalCell>> TerminalScrollback::pop(std::size_t cols) {
  if (rows_.empty()) return std::nullopt;
  std::vector<TerminalCell> row = std::move(rows_.back());
  rows_.pop_back();
  continues_.pop_back();
  row.resize(cols);
  return row;
}

std::vector<TerminalCell> TerminalScrollback::row(std::size_t i, std::size_t cols) const {
  if (i >= rows_.size()) return std::vector<TerminalCell>(cols);
  const auto& kept = rows_[i];
  std::vector<TerminalCell> out(
      kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(std::min(cols, kept.size())));
  out.resize(cols);
  return out;
}

}  // namespace zorvik::gui::viewer
