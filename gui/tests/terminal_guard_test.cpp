// Peer output that sends libvterm 0.1.4 into an endless loop or past the end of its input, and
// the output a shell really writes, through the terminal model's guard: the faults never reach
// the library, and what a shell writes shows as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "zorvik/gui/viewer/terminal_guard.hpp"
#include "zorvik/gui/viewer/terminal_model.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

std::string row_text(const TerminalModel& model, std::size_t row) {
  std::string out;
  for (const TerminalCell& c : model.visible_row(row))
    out += c.wide_tail ? "" : (c.text().empty() ? " " : c.text());
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

struct Output {
  const char* what;
  // Fed one after another, as the pieces a host sends.
  std::vector<std::string_view> pieces;
  // The top row after them.
  std::string top;
};

// Feeds `pieces` on a thread of its own: a hang fails the test instead of holding the suite.
void feed_or_fail(TerminalModel& model, const std::vector<std::string_view>& pieces) {
  auto fed = std::async(std::launch::async, [&] {
    for (std::string_view p : pieces)
      model.feed(p);
  });
  if (fed.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
    ADD_FAILURE() << "the library never came back";
    std::_Exit(1);
  }
}

TEST(TerminalGuard, OutputThatBreaksTheLibraryNeverReachesIt) {
  const Output cases[] = {
      // A repeat with no glyph printed yet loops for ever.
      {"RepeatFirst", {"\x1b[b", "ok"}, "ok"},
      {"RepeatFirstLong", {"\x1b[1;31;bold red"}, "old red"},
      // A lone combining mark at a new place leaves the glyph to repeat zero wide.
      {"RepeatAfterCombiningMark", {"x\r\xcc\x81\x1b[b", "ok"}, "ok"},
      // A C1 control in UTF-8 is a glyph of width -1.
      {"RepeatAfterC1", {"x\xc2\x85\x1b[5b", "ok"}, "xok"},
      {"RepeatAfterSequence", {"x\x1b[0m\x1b[3b", "ok"}, "xok"},
      {"RepeatAfterControl", {"x\r\x1b[3b", "ok"}, "ok"},
      // A string's ESC with a control byte before its backslash is read past the input's end.
      {"StringEscNulBackslash", {"\x1b]\x1b\x00\\"sv, "ok"}, "ok"},
      {"StringEscBelBackslash", {"\x1b]0;t\x1b\x07\\", "ok"}, "ok"},
      // The control acts once the string has ended, as it would after any string.
      {"DcsEscLfBackslash", {"\x1bP\x1b\n\\", "\x1b[Hok"}, "ok"},
      {"StringEscCrBackslash", {"\x1b]2;\x1b\r\\x", "ok"}, "xok"},
      {"StringEscAtPieceEnd", {"\x1b]0;t\x1b", "\x00\\"sv, "ok"}, "ok"},
      // A 17th parameter is written past the library's array, over its callbacks.
      {"SeventeenParameters", {"\x1b[;;;;;;;;;;;;;;;;Yok"}, "ok"},
      {"SeventeenSubParameters", {"\x1b[1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1:1mok"}, "ok"},
      {"ManyParametersAcrossPieces", {"\x1b[1;1;1;1;1;1;1;1;", "1;1;1;1;1;1;1;1;1;1;1Hok"}, "ok"},
      // A status request the library does not know has it read its length as a text pointer.
      {"UnknownStatusRequest", {"\x1bP$qt\x1b\\ok"}, "ok"},
      {"UnknownStatusRequestAcrossPieces", {"e\x07\x1bP", "$qq\x1b\\", "ok"}, "eok"},
      {"UnknownStatusRequestEndedByBel", {"\x1bP$qqq\x07ok"}, "ok"},
      // The library starts a control sequence or a string after an escape's intermediates too.
      {"RepeatAfterIntermediates", {"\x1b+-\x00[11;3bok"sv}, "ok"},
      {"StatusRequestAfterIntermediates", {"\x1b (P$qt\x1b\\ok"}, "ok"},
      {"StringAfterIntermediates", {"\x1b#]0;t\x1b\x00\\ok"sv}, "ok"},
      // C1 controls moved the cursor left of the line's start.
      {"C1Controls", {"\xc2\x85\xc2\x85\xc2\x9b", "ok"}, "ok"},
  };
  for (const Output& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalModel model(TerminalSize{40, 5});
    feed_or_fail(model, c.pieces);
    EXPECT_EQ(row_text(model, 0), c.top);
    EXPECT_LT(model.cursor().col, 40U);
  }
}

TEST(TerminalGuard, WhatAShellWritesShowsAsBefore) {
  const Output cases[] = {
      {"Repeat", {"ab\x1b[3b"}, "abbbb"},
      {"RepeatTwice", {"ab\x1b[2b\x1b[b"}, "abbbb"},
      {"RepeatAcrossPieces", {"a", "\x1b[", "3", "b"}, "aaaa"},
      {"RepeatOfALineDrawingLetter", {"\x1b(0q\x1b[4b\x1b(B."}, "─────."},
      {"TitleEndedByBel", {"\x1b]0;title\x07shell$ "}, "shell$"},
      {"TitleEndedByStAcrossPieces", {"\x1b]2;title\x1b", "\\shell$"}, "shell$"},
      {"TitleCutBySequence", {"\x1b]2;ti\x1b[31mred"}, "red"},
      {"CsiAcrossPieces", {"ab\x1b[", "1;3", "1mc\x1b", "[0m"}, "abc"},
      {"ControlInsideCsi", {"a\x1b[2\bCz"}, "a z"},
      {"CancelledCsi",
       {"a\x1b[1\x18"
        "2Cz"},
       "a2Cz"},
      {"Utf8AcrossPieces", {"\xc2", "\xa9 \xe2\x94", "\x80 \xe4\xb8\xad"}, "© ─ 中"},
      {"CharsetAndSaveCursor",
       {"\x1b"
        "7ab\x1b"
        "8c"},
       "cb"},
      {"EraseAndHome", {"junk\x1b[2J\x1b[Hclean"}, "clean"},
      {"SixteenParameters", {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;0mplain"}, "plain"},
  };
  for (const Output& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalModel model(TerminalSize{40, 5});
    feed_or_fail(model, c.pieces);
    EXPECT_EQ(row_text(model, 0), c.top);
  }
}

// The status requests the library answers soundly are still answered.
TEST(TerminalGuard, KnownStatusRequestsAreAnswered) {
  TerminalModel model(TerminalSize{40, 5});
  feed_or_fail(model, {"\x1bP$qm\x1b\\", "\x1bP$q\"q\x1b\\", "\x1bP$qt\x1b\\"});
  EXPECT_EQ(model.take_answers(), "\x1bP1$rm\x1b\\\x1bP1$r2\"q\x1b\\");
}

// Output lost in the middle of a sequence: what follows the gap is text again.
TEST(TerminalGuard, AfterAGapTheNextBytesStartAfresh) {
  const Output cases[] = {
      {"InCsi", {"a\x1b[3"}, "ab"},
      {"InString", {"a\x1b]0;tit"}, "ab"},
      {"InStringEscape", {"a\x1b]0;tit\x1b"}, "ab"},
      {"InEscape", {"a\x1b("}, "ab"},
  };
  for (const Output& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalModel model(TerminalSize{40, 5});
    feed_or_fail(model, c.pieces);
    model.restart_after_gap();
    model.feed("b");
    EXPECT_EQ(row_text(model, 0), c.top);
  }
}

// A piece is cut by what it may touch: a line feed or an erase the whole screen, a character a
// row; and at least one byte goes, whatever the budget.
TEST(TerminalGuard, APieceStopsWhereItsCellsAreSpent) {
  const TerminalGuard::Budget budget{.per_operation = 100, .per_character = 1, .total = 250};
  struct Piece {
    std::string_view in;
    std::size_t taken;
  };
  const Piece cases[] = {
      {"\n\n\n\nabc", 3},
      {"\x1b[2J\x1b[2J\x1b[2Jx", 12},
      {std::string_view("abcdefgh"), 8},
      {"\x1b]0;title\x07\n\n", 12},
  };
  for (const Piece& c : cases) {
    TerminalGuard guard;
    std::string out;
    EXPECT_EQ(guard.filter(c.in, out, budget), c.taken) << c.in;
  }
  TerminalGuard guard;
  std::string out;
  EXPECT_EQ(guard.filter("\x1b[2J", out, {.per_operation = 1000, .per_character = 1, .total = 0}),
            1U);
}

// A scrolling region set on a taller terminal ends past the last row once it shrinks; the library
// then moved rows by a negative count (found by the fuzzer).
TEST(TerminalGuard, AResizeResetsTheScrollingRegionAndKeepsTheCursor) {
  TerminalModel model(TerminalSize{40, 10});
  feed_or_fail(model, {"\x1b[4r\x1b[2;3H"});
  model.resize(TerminalSize{5, 2});
  EXPECT_EQ(model.cursor(), (TerminalPos{1, 2}));
  feed_or_fail(model, {"ab\ncd\nef\n\x1b[L\x1b[M\x1b[S\x1b[T\x1b[Hok"});
  EXPECT_EQ(row_text(model, 0), "ok");
}

// The guard's own output: an ESC inside a string is always its ending's, and a repeat always
// follows a printable character, whatever comes in.
TEST(TerminalGuard, ItsOutputHoldsItsRulesForAnyBytes) {
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  const std::string alphabet = "(+\x1b[]P\\b\x07\x00\x18\n\r;0a\xc2\x85\xcc\x81"s;
  for (int round = 0; round < 200; ++round) {
    TerminalGuard guard;
    std::string out;
    for (int piece = 0; piece < 20; ++piece) {
      std::string in;
      for (int i = 0; i < 50; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        in += alphabet[seed % alphabet.size()];
      }
      guard.filter(in, out);
    }
    guard.restart(out);
    bool in_string = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != '\x1b') continue;
      ASSERT_LT(i + 1, out.size()) << "an ESC left for the next write";
      if (in_string) {
        ASSERT_EQ(out[i + 1], '\\') << "at " << i;
        in_string = false;
      } else if (out[i + 1] == ']' || out[i + 1] == 'P') {
        in_string = true;
      } else if (out[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < out.size() && static_cast<unsigned char>(out[end]) < 0x40)
          ++end;
        ASSERT_LT(end, out.size());
        EXPECT_LE(std::count_if(out.begin() + static_cast<std::ptrdiff_t>(i),
                                out.begin() + static_cast<std::ptrdiff_t>(end),
                                [](char p) { return p == ';' || p == ':'; }),
                  15)
            << "at " << i;
        if (out[end] == 'b') {
          ASSERT_GT(i, 0U);
          const auto before = static_cast<unsigned char>(out[i - 1]);
          EXPECT_TRUE((before >= 0x20 && before < 0x7f) || before == 'b') << "at " << i;
        }
      }
    }
    EXPECT_FALSE(in_string) << "a string left open after a restart";
  }
}

}  // namespace
}  // namespace zorvik::gui::viewer
