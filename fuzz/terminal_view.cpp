// Arbitrary shell output into the terminal model, with the reads and resizes a window makes:
// nothing breaks and every row read stays within the model's size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zorvik/gui/viewer/terminal_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorvik::gui::viewer;
  TerminalModel model(TerminalSize{40, 10}, 50);
  std::span<const std::uint8_t> bytes(data, size);
  // The first byte, when there is one, picks a size the window might give mid-stream.
  const std::uint16_t pick = size > 0 ? data[0] : 0;
  const std::size_t half = size / 2;
  model.feed(bytes.first(half));
  model.resize(
      TerminalSize{static_cast<std::uint16_t>(pick * 5), static_cast<std::uint16_t>(pick)});
  model.set_scroll_offset(pick);
  model.feed(bytes.subspan(half));
  (void)model.take_answers();
  (void)model.application_cursor();
  (void)model.bracketed_paste();
  const TerminalSize now = model.size();
  if (now.cols < 2 || now.cols > 1000 || now.rows < 2 || now.rows > 1000) std::abort();
  if (model.scroll_offset() > model.scrollback_rows()) std::abort();
  for (std::size_t row = 0; row < now.rows; ++row) {
    if (model.visible_row(row).size() != now.cols) std::abort();
  }
  const TerminalPos cursor = model.cursor();
  if (cursor.row >= now.rows || cursor.col >= now.cols) std::abort();
  return 0;
}
