// The terminal's colour scheme and the runs of cells a row is painted in.
#include <gtest/gtest.h>

#include <vector>

#include "zorvik/gui/viewer/terminal_cells.hpp"
#include "zorvik/gui/viewer/terminal_colours.hpp"

namespace zorvik::gui::viewer {
namespace {

constexpr Colour rgb(std::uint32_t hex) {
  return Colour{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
}

TEST(TerminalColours, Palette) {
  const std::pair<int, std::uint32_t> cases[] = {
      {0, 0x1E2422},   {1, 0xE05A5A},   {7, 0xC9D4D0},   {8, 0x5C6B66},
      {9, 0xFF7A7A},   {15, 0xF5FAF8},  {16, 0x000000},  {17, 0x00005F},
      {21, 0x0000FF},  {46, 0x00FF00},  {196, 0xFF0000}, {231, 0xFFFFFF},
      {110, 0x87AFD7}, {232, 0x080808}, {244, 0x808080}, {255, 0xEEEEEE},
  };
  for (const auto& [index, hex] : cases)
    EXPECT_EQ(palette_colour(static_cast<std::uint8_t>(index)), rgb(hex)) << index;
}

TEST(TerminalColours, RunColours) {
  using C = TerminalColour;
  struct Case {
    RunStyle style;
    std::uint32_t fg, bg;
  };
  const Case cases[] = {
      {{}, 0xDCE8E3, 0x0D1A15},
      {{C::index(1), {}, false}, 0xE05A5A, 0x0D1A15},
      // Bold brightens the first eight foreground colours only.
      {{C::index(1), {}, true}, 0xFF7A7A, 0x0D1A15},
      {{C::index(7), {}, true}, 0xF5FAF8, 0x0D1A15},
      {{C::index(9), {}, true}, 0xFF7A7A, 0x0D1A15},
      {{C::index(100), {}, true}, 0x878700, 0x0D1A15},
      {{C::rgb(1, 2, 3), {}, true}, 0x010203, 0x0D1A15},
      {{{}, C::index(1), true}, 0xDCE8E3, 0xE05A5A},
      {{{}, C::rgb(0x10, 0x20, 0x30), false}, 0xDCE8E3, 0x102030},
      // Inverse swaps, after the bold rule.
      {{{}, {}, false, false, true}, 0x0D1A15, 0xDCE8E3},
      {{C::index(2), C::index(4), true, false, true}, 0x5A9BE0, 0x7AE8AE},
  };
  for (const Case& c : cases) {
    const RunColours got = run_colours(c.style);
    EXPECT_EQ(got.fg, rgb(c.fg));
    EXPECT_EQ(got.bg, rgb(c.bg));
  }
}

TerminalCell cell(char32_t c, TerminalColour fg = {}, bool bold = false) {
  TerminalCell out;
  out.chars[0] = c;
  out.fg = fg;
  out.bold = bold;
  return out;
}

TEST(TerminalCells, RunsCutWhereTheLookChanges) {
  const auto red = TerminalColour::index(1);
  std::vector<TerminalCell> row = {
      cell('a'), cell('b'), cell(0), cell('c', red), cell('d', red, true), cell(0x4E2D, red, true)};
  TerminalCell tail = cell(0, red, true);
  tail.wide_tail = true;
  row.push_back(tail);
  TerminalCell italic = cell('e', red, true);
  italic.italic = true;
  row.push_back(italic);
  TerminalCell combining = cell('e');
  combining.chars[1] = 0x301;
  row.push_back(combining);

  const std::vector<TerminalRun> runs = terminal_runs(row);
  ASSERT_EQ(runs.size(), 4U);
  EXPECT_EQ(runs[0], (TerminalRun{0, 3, "ab ", {}}));
  EXPECT_EQ(runs[1], (TerminalRun{3, 1, "c", RunStyle{red, {}, false}}));
  EXPECT_EQ(runs[2], (TerminalRun{4, 4, "d中e", RunStyle{red, {}, true}}));
  EXPECT_EQ(runs[3], (TerminalRun{8, 1, "e\u0301", {}}));
  EXPECT_TRUE(terminal_runs({}).empty());
}

TEST(TerminalCells, TextOfOddCodePoints) {
  TerminalCell c = cell(0xD800);
  EXPECT_EQ(c.text(), "\uFFFD");
  c.chars = {0x110000, 'x', 'y', 'z', 'w', 'v'};
  EXPECT_EQ(c.text(), "\uFFFDxyzwv");
}

}  // namespace
}  // namespace zorvik::gui::viewer
