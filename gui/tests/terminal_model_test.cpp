// The terminal model over libvterm: cells and their colours as the shell set them, the modes
// the keys and pastes depend on, query answers, the scrollback, and absurd input.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zorvik/gui/viewer/terminal_model.hpp"

namespace zorvik::gui::viewer {
namespace {

std::string row_text(const TerminalModel& model, std::size_t row) {
  std::string out;
  for (const TerminalCell& c : model.visible_row(row))
    out += c.wide_tail ? "" : (c.text().empty() ? " " : c.text());
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

TEST(TerminalModel, CellsKeepThePaletteIndexRgbAndAttributes) {
  TerminalModel model;
  EXPECT_EQ(model.size(), (TerminalSize{80, 24}));
  model.feed("d\x1b[31mr\x1b[1;31mB\x1b[0;38;2;1;2;3;48;5;200mx\x1b[0;4;7;3mu\x1b[0m中.");
  const std::vector<TerminalCell> row = model.visible_row(0);
  ASSERT_EQ(row.size(), 80U);
  EXPECT_EQ(row[0].text(), "d");
  EXPECT_EQ(row[0].fg, TerminalColour{});
  EXPECT_EQ(row[0].bg, TerminalColour{});
  EXPECT_EQ(row[1].fg, TerminalColour::index(1));
  EXPECT_FALSE(row[1].bold);
  EXPECT_EQ(row[2].fg, TerminalColour::index(1));
  EXPECT_TRUE(row[2].bold);
  EXPECT_EQ(row[3].fg, TerminalColour::rgb(1, 2, 3));
  EXPECT_EQ(row[3].bg, TerminalColour::index(200));
  EXPECT_FALSE(row[3].bold);
  EXPECT_TRUE(row[4].underline && row[4].inverse && row[4].italic);
  EXPECT_EQ(row[5].text(), "中");
  EXPECT_TRUE(row[6].wide_tail);
  EXPECT_EQ(row[6].text(), "");
  EXPECT_EQ(row[7].text(), ".");
  EXPECT_TRUE(row[8].blank());
  EXPECT_EQ(model.cursor(), (TerminalPos{0, 8}));
}

TEST(TerminalModel, ModesAreAskedOfTheModel) {
  TerminalModel model;
  EXPECT_FALSE(model.application_cursor());
  EXPECT_FALSE(model.bracketed_paste());
  EXPECT_TRUE(model.cursor_visible());
  model.feed("\x1b[?1h\x1b[?2004h\x1b[?25l");
  EXPECT_TRUE(model.application_cursor());
  EXPECT_TRUE(model.bracketed_paste());
  EXPECT_FALSE(model.cursor_visible());
  model.feed("\x1b[?1l");
  EXPECT_FALSE(model.application_cursor());
  EXPECT_TRUE(model.bracketed_paste());
  // A full reset ends them all.
  model.feed(
      "\x1b[?1h\x1b"
      "c");
  EXPECT_FALSE(model.application_cursor());
  EXPECT_FALSE(model.bracketed_paste());
  EXPECT_TRUE(model.cursor_visible());
  // Asking leaves nothing for the shell.
  EXPECT_EQ(model.take_answers(), "");
}

TEST(TerminalModel, QueriesAreAnsweredForTheShell) {
  TerminalModel model;
  model.feed("ab\x1b[6n");
  EXPECT_EQ(model.take_answers(), "\x1b[1;3R");
  EXPECT_EQ(model.take_answers(), "");
  model.feed("\x1b[c");
  const std::string da = model.take_answers();
  EXPECT_TRUE(da.starts_with("\x1b[?")) << da;
  EXPECT_TRUE(da.ends_with("c")) << da;
}

TEST(TerminalModel, ScrollbackFollowsTheOffset) {
  TerminalModel model(TerminalSize{20, 4}, 10);
  for (int i = 0; i < 20; ++i)
    model.feed(fmt::format("line {}\r\n", i));
  // 20 lines and the empty one the cursor is on, 4 rows shown: 17 scrolled off, 10 kept.
  EXPECT_EQ(model.scrollback_rows(), 10U);
  EXPECT_EQ(row_text(model, 0), "line 17");
  EXPECT_EQ(model.scroll_offset(), 0U);
  model.set_scroll_offset(2);
  EXPECT_EQ(row_text(model, 0), "line 15");
  EXPECT_EQ(row_text(model, 1), "line 16");
  EXPECT_EQ(row_text(model, 2), "line 17");
  model.set_scroll_offset(1000);
  EXPECT_EQ(model.scroll_offset(), 10U);
  EXPECT_EQ(row_text(model, 0), "line 7");
  EXPECT_EQ(row_text(model, 3), "line 10");

  // The alternate screen has no scrollback.
  model.feed("\x1b[?1049h");
  EXPECT_TRUE(model.alternate_screen());
  EXPECT_EQ(model.scrollback_rows(), 0U);
  EXPECT_EQ(model.scroll_offset(), 0U);
  model.set_scroll_offset(5);
  EXPECT_EQ(model.scroll_offset(), 0U);
  model.feed("\x1b[?1049l");
  EXPECT_FALSE(model.alternate_screen());
  EXPECT_EQ(model.scrollback_rows(), 10U);

  // Growing the screen takes rows back from the scrollback; the offset stays within it.
  model.set_scroll_offset(10);
  model.resize(TerminalSize{20, 8});
  EXPECT_EQ(model.size(), (TerminalSize{20, 8}));
  EXPECT_EQ(model.scrollback_rows(), 6U);
  EXPECT_EQ(model.scroll_offset(), 6U);
  model.set_scroll_offset(0);
  EXPECT_EQ(row_text(model, 0), "line 13");
}

// Where a row wrapped goes with the row: into the scrollback as the screen shrinks, back out of
// it as it grows, and across the alternate screen and back.
TEST(TerminalModel, AWrapStaysWithItsRowThroughResizesAndTheAlternateScreen) {
  TerminalModel model(TerminalSize{20, 5}, 10);
  model.feed("one\r\ntwo\r\nthree\r\n" + std::string(30, 'w'));
  const std::string wrapped = "one\ntwo\nthree\n" + std::string(30, 'w');
  EXPECT_EQ(model.screen_text(), wrapped);
  // Three rows shown: the first two rows scroll off, the wrapped pair stays at the bottom.
  model.resize(TerminalSize{20, 3});
  EXPECT_EQ(model.screen_text(), "three\n" + std::string(30, 'w'));
  model.set_scroll_offset(2);
  EXPECT_EQ(model.screen_text(), "one\ntwo\nthree");
  model.set_scroll_offset(0);
  // The wrapped rows themselves into the scrollback, and back.
  model.resize(TerminalSize{20, 2});
  model.feed("\r\nlast");
  model.set_scroll_offset(1);
  EXPECT_EQ(model.screen_text(), std::string(30, 'w'));
  model.set_scroll_offset(0);
  model.resize(TerminalSize{20, 6});
  EXPECT_EQ(model.screen_text(), wrapped + "\nlast");
  // A full-screen program's rows have wraps of their own, which go with its screen.
  model.feed("\x1b[?1049h\x1b[H" + std::string(20, '-') + "\r\nx");
  EXPECT_EQ(model.screen_text(), std::string(20, '-') + "\nx");
  model.feed("\x1b[?1049l");
  EXPECT_EQ(model.screen_text(), wrapped + "\nlast");
}

TEST(TerminalModel, AbsurdSizesAreClamped) {
  TerminalModel model(TerminalSize{0, 0});
  EXPECT_EQ(model.size(), (TerminalSize{2, 2}));
  model.resize(TerminalSize{65535, 1});
  EXPECT_EQ(model.size(), (TerminalSize{1000, 2}));
  model.feed("\x1b[8;9999;9999t\x1b[99999;99999Hx");
  EXPECT_EQ(model.size(), (TerminalSize{1000, 2}));
  EXPECT_EQ(model.visible_row(1).size(), 1000U);
  // Rows beyond the screen are blank rather than read out of bounds.
  EXPECT_TRUE(model.visible_row(5).at(0).blank());
}

TEST(TerminalModel, SixteenMebibytesOfNoise) {
  TerminalModel model;
  std::mt19937_64 random(20240601);
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (int i = 0; i < 256; ++i) {
    for (auto& b : chunk)
      b = static_cast<std::uint8_t>(random());
    model.feed(chunk);
    if (i % 64 == 63) {
      // Now and then the window reads it, as each frame would.
      EXPECT_LE(model.take_answers().size(), 64U * 1024);
      for (std::size_t row = 0; row < model.size().rows; ++row)
        ASSERT_EQ(model.visible_row(row).size(), model.size().cols);
      (void)model.application_cursor();
      model.set_scroll_offset(model.scrollback_rows());
    }
  }
  EXPECT_LE(model.scrollback_rows(), kTerminalScrollbackRows);
  const TerminalSize size = model.size();
  EXPECT_GE(size.cols, 2);
  EXPECT_LE(size.cols, 1000);
  EXPECT_GE(size.rows, 2);
  EXPECT_LE(size.rows, 1000);
  // Still a working terminal afterwards.
  model.feed(
      "\x1b"
      "c\x1b[2J\x1b[Hok");
  model.set_scroll_offset(0);
  EXPECT_EQ(row_text(model, 0), "ok");
}

}  // namespace
}  // namespace zorvik::gui::viewer
