// The session bar's rules that need no window, as tables.
#include <gtest/gtest.h>

#include <cmath>

#include "zorvik/gui/session_bar/bar_panel.hpp"
#include "zorvik/gui/session_bar/bar_requests.hpp"
#include "zorvik/gui/session_bar/bar_rules.hpp"
#include "zorvik/gui/session_bar/overlay_stacking.hpp"
#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::session_bar {
namespace {

using namespace std::chrono_literals;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(SessionBarRules, NamesAreCutByCharactersAndCleanedOfControls) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string shortened;
  };
  const std::vector<Case> cases = {
      {repeat("a", 32), 32, repeat("a", 32)},
      {repeat("a", 33), 32, repeat("a", 31) + "…"},
      {repeat("é", 32), 32, repeat("é", 32)},
      {repeat("é", 40), 32, repeat("é", 31) + "…"},
      {"Ann", 1, "…"},
      {"", 5, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shorten(c.text, c.max), c.shortened) << c.text << " / " << c.max;

  EXPECT_EQ(shown_name("Ann\tB\x1b[31m\xc2\x85x", 32), "Ann B [31m x");
  // A 10 KB name full of control characters: a short clean label.
  const std::string hostile = repeat("\x07\nname", 2000);
  const std::string shown = shown_name(hostile, 32);
  EXPECT_EQ(shown, "  name  name  name  name  name …");
}

TEST(SessionBarRules, RolesQuestionsAndTheFoldedLabel) {
  struct RoleCase {
    std::string level;
    std::string_view text;
    bool in_control, files_only;
  };
  for (const auto& c : std::vector<RoleCase>{{"control", "controls", true, false},
                                             {"manage", "controls", true, false},
                                             {"files", "copies files", false, true},
                                             {"view", "watches", false, false},
                                             {"", "watches", false, false}}) {
    const Role r = role_of(c.level);
    EXPECT_EQ(r.text, c.text) << c.level;
    EXPECT_EQ(r.in_control, c.in_control) << c.level;
    EXPECT_EQ(r.files_only, c.files_only) << c.level;
  }
  struct QuestionCase {
    bool files, clipboard;
    std::string_view asker, allow;
  };
  for (const auto& c : std::vector<QuestionCase>{
           {true, true, "{} asks to copy files to and from this computer.", "Allow file access"},
           {false, true, "{} asks to use this computer's clipboard.", "Share the clipboard"},
           {false, false, "{} asks to control this computer.", "Allow control"}}) {
    host::ControlQuestion q;
    q.files = c.files;
    q.clipboard = c.clipboard;
    EXPECT_EQ(question_texts(q).asker, c.asker);
    EXPECT_EQ(question_texts(q).allow, c.allow);
  }
  host::HostStatus status;
  status.sessions.push_back({1, repeat("x", 30), "view", "direct", false});
  EXPECT_EQ(folded_label(status), "    " + repeat("x", 27) + "…     ");
  status.sessions.push_back({2, "Bo", "view", "direct", false});
  EXPECT_EQ(folded_label(status), "    2 people connected     ");
  EXPECT_EQ(undone_text("bar-control 7 off"), "control was not taken back");
  EXPECT_EQ(undone_text("bar-control 7 on"), "control was not given");
  EXPECT_EQ(undone_text("disconnect 7"), "the session was not ended");
  EXPECT_EQ(undone_text("control-answer 3 no"), "the question was not answered");
}

TEST(SessionBarRules, UnreadLinesCountPeersOnlyAfterTheFirstStatus) {
  auto line = [](std::uint64_t seq, bool mine, bool note) {
    host::ChatLine l;
    l.seq = seq;
    l.mine = mine;
    l.note = note;
    return l;
  };
  host::HostStatus status;
  status.chat = {line(1, false, false), line(2, true, false)};
  std::optional<std::uint64_t> seen;
  EXPECT_EQ(unread_lines(status, false, seen), 0U);
  EXPECT_EQ(seen, 1U);
  status.chat.push_back(line(3, false, false));
  status.chat.push_back(line(4, true, false));
  status.chat.push_back(line(5, false, true));
  status.chat.push_back(line(6, false, false));
  EXPECT_EQ(unread_lines(status, false, seen), 2U);
  EXPECT_EQ(unread_lines(status, true, seen), 0U);
  EXPECT_EQ(seen, 6U);
  EXPECT_EQ(unread_lines(status, false, seen), 0U);
}

TEST(SessionBarRules, TheBarEndsAfterItsGraceOrTwentySecondsOfNobody) {
  const Instant t0{};
  struct Case {
    std::string name;
    std::vector<std::pair<Duration, bool>> frames;  // time since start, someone listed
    bool ends_at_last;
  };
  const std::vector<Case> cases = {
      {"nobody ever, exactly 20 s", {{0s, false}, {20s, false}}, false},
      {"nobody ever, just past 20 s", {{0s, false}, {20s + 1ms, false}}, true},
      {"left at 12 s, 1.5 s later exactly", {{5s, true}, {12s, false}, {13500ms, false}}, false},
      {"left at 12 s, just past the grace", {{5s, true}, {12s, false}, {13501ms, false}}, true},
      {"back within the grace", {{5s, true}, {12s, false}, {13s, true}, {14s, false}}, false},
      {"left at 60 s ends at once", {{5s, true}, {60s, false}}, true},
  };
  for (const auto& c : cases) {
    Presence p{t0, std::nullopt, false};
    bool ended = false;
    for (const auto& [at, someone] : c.frames)
      ended = nobody_left(p, someone, t0 + at);
    EXPECT_EQ(ended, c.ends_at_last) << c.name;
  }
}

TEST(SessionBarRules, ThePrimaryDisplayAndWhereTheWindowGoes) {
  using Rects = std::vector<zk::media::Rect>;
  struct Case {
    std::string name;
    std::optional<float> scale;
    // None: the list cannot be read.
    std::optional<Rects> monitors;
    std::optional<std::array<float, 2>> monitor_size;
    Area expected;
  };
  const std::vector<Case> cases = {
      {"one monitor at 1.5",
       1.5F,
       Rects{{0, 0, 2560, 1440}},
       std::nullopt,
       {0, 0, 2560 / 1.5F, 960}},
      {"the one holding (0, 0)",
       1.0F,
       Rects{{-1920, 0, 1920, 1080}, {0, 0, 2560, 1440}},
       std::nullopt,
       {0, 0, 2560, 1440}},
      {"none holds (0, 0): the first",
       std::nullopt,
       Rects{{100, 0, 800, 600}, {900, 0, 800, 600}},
       std::nullopt,
       {100, 0, 900, 600}},
      {"a tiny scale counts as 0.25",
       0.01F,
       Rects{{0, 0, 100, 100}},
       std::nullopt,
       {0, 0, 400, 400}},
      {"no list: the monitor size",
       1.0F,
       Rects{},
       std::array<float, 2>{1280, 720},
       {0, 0, 1280, 720}},
      {"nothing known", std::nullopt, std::nullopt, std::nullopt, {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) {
    const zk::Result<Rects> monitors =
        c.monitors ? zk::Result<Rects>(*c.monitors) : zk::fail(zk::Error::from_text("no X"));
    const Area got = primary_display_rect(c.scale, monitors, c.monitor_size);
    EXPECT_FLOAT_EQ(got.left, c.expected.left) << c.name;
    EXPECT_FLOAT_EQ(got.right, c.expected.right) << c.name;
    EXPECT_FLOAT_EQ(got.bottom, c.expected.bottom) << c.name;
  }

  const Area display{0, 0, 1920, 1080};
  EXPECT_EQ(window_size_for({2, 0, 302, 40}, false), (std::array<float, 2>{304, 42}));
  EXPECT_EQ(window_size_for({2, 0, 302.2F, 40.5F}, false), (std::array<float, 2>{305, 43}));
  EXPECT_EQ(window_size_for({2, 0, 302, 40}, true), (std::array<float, 2>{304, 480}));
  const auto centred = place_on(display, {304, 42}, std::nullopt, 1.0F);
  EXPECT_FLOAT_EQ(centred.position[0], 808);
  EXPECT_FLOAT_EQ(centred.position[1], -1);
  EXPECT_FLOAT_EQ(place_on(display, {304, 42}, std::nullopt, 2.0F).position[1], -0.5F);
  // Dropped with its middle 50 points from the right edge: kept wholly on the display.
  const float kept = dropped_centre(display, {1870 - 152, 30, 1870 + 152, 72});
  EXPECT_FLOAT_EQ(kept, 1768);
  const auto snapped = place_on(display, {304, 42}, kept, 1.0F);
  EXPECT_FLOAT_EQ(snapped.position[0], 1616);
  EXPECT_FLOAT_EQ(snapped.position[1], -1);
  // Wider than the display: pinned to its left edge.
  EXPECT_FLOAT_EQ(place_on({0, 0, 200, 100}, {304, 42}, std::nullopt, 1.0F).position[0], 0);
}

TEST(SessionBarRules, AWindowDragEndsOnlyWhenTheWindowHasRestedAndTheButtonIsUp) {
  const Instant t0{};
  struct Case {
    std::string name;
    Duration since_start, since_move;
    bool moved, down, goes_on;
  };
  const std::vector<Case> cases = {
      {"it moved", 5s, 5s, true, false, true},
      {"under 300 ms since the start", 299ms, 299ms, false, false, true},
      {"under 250 ms since the last move", 1s, 249ms, false, false, true},
      {"still, released", 1s, 250ms, false, false, false},
      {"still, held under 3 whole seconds", 5s, 3999ms - 1s, false, true, true},
      {"still, held 3 s after the last move: a lost release", 5s, 3s, false, true, false},
  };
  for (const auto& c : cases) {
    const Instant now = t0 + c.since_start;
    WindowDrag drag{t0, std::array<float, 2>{10, 0}, now - c.since_move};
    const auto pos = c.moved ? std::array<float, 2>{20, 0} : std::array<float, 2>{10, 0};
    EXPECT_EQ(drag_goes_on(drag, pos, c.down, now), c.goes_on) << c.name;
    if (c.moved) {
      EXPECT_EQ(drag.last_move, now) << c.name;
    }
  }
  // An unknown position against a known one is a move.
  WindowDrag drag{t0, std::array<float, 2>{10, 0}, t0};
  EXPECT_TRUE(drag_goes_on(drag, std::nullopt, false, t0 + 10s));
  EXPECT_FALSE(drag.last_pos);
}

// The stack bottom to top: 1 and 2 other programs' windows, 3 an overlay, 5 the bar (framed by
// a window manager as 50 in some cases), 6 its chat window, 9 a window that shows nothing.
TEST(SessionBarRules, TheOverlaysLieAboveEveryOtherWindowAndBelowTheBarsOwn) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> stack;
    std::vector<BarTop> bar;
    std::vector<std::uint32_t> raise_bar;
    std::optional<std::uint32_t> below;
    bool on_top;
  };
  const BarTop bar{5, 5}, chat{6, 6}, framed{5, 50};
  const std::vector<Case> cases = {
      {"no bar, nothing above", {1, 2, 3}, {}, {}, std::nullopt, false},
      {"no bar, a window above", {1, 3, 2}, {}, {}, std::nullopt, true},
      {"no bar, only a window that shows nothing above", {1, 3, 9}, {}, {}, std::nullopt, false},
      {"the bar right above", {1, 2, 3, 5}, {bar}, {}, std::nullopt, false},
      {"the overlay above the bar", {1, 5, 3}, {bar}, {}, 5, false},
      {"a window between", {1, 3, 2, 5}, {bar}, {}, 5, false},
      {"a window mapped above the bar", {1, 3, 5, 2}, {bar}, {5}, 5, false},
      {"a window between the bar and its chat", {3, 5, 2, 6}, {bar, chat}, {5, 6}, 5, false},
      {"the chat below the overlay", {6, 3, 5}, {bar, chat}, {}, 6, false},
      {"framed: the overlay above the frame", {1, 50, 3}, {framed}, {}, 50, false},
      {"framed: another program's window above the bar is left there",
       {1, 3, 50, 2},
       {framed},
       {},
       std::nullopt,
       false},
      {"a bar window not in the stack counts for nothing",
       {1, 3, 2},
       {BarTop{7, 7}},
       {},
       std::nullopt,
       true},
      {"no overlay", {1, 2, 5}, {bar}, {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::vector<StackEntry> stack;
    for (std::uint32_t w : c.stack)
      stack.push_back({w, w != 9});
    const std::vector<std::uint32_t> overlays{3};
    const StackFix fix = stack_fix(stack, overlays, c.bar);
    EXPECT_EQ(fix.raise_bar, c.raise_bar) << c.name;
    EXPECT_EQ(fix.overlays_below, c.below) << c.name;
    EXPECT_EQ(fix.overlays_on_top, c.on_top) << c.name;
  }
}

// Contrast of two straight colours as the WCAG measures it.
double contrast(shell::Colour a, shell::Colour b) {
  const auto luminance = [](shell::Colour c) {
    const auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SessionBarRules, ToggleButtonsAreReadableSelectedOrNotInBothLooks) {
  const Tweaks doc;
  for (bool dark : {true, false}) {
    const shell::Visuals visuals = theme::visuals(dark, doc);
    for (bool selected : {false, true}) {
      const ToggleLook look = toggle_look(doc, visuals, selected);
      EXPECT_GE(contrast(look.text, look.fill), 3.0)
          << (dark ? "dark" : "light") << (selected ? " selected" : " not selected");
    }
    // Selected stands apart from not selected.
    EXPECT_GE(contrast(toggle_look(doc, visuals, true).fill, toggle_look(doc, visuals, false).fill),
              1.5);
  }
}

}  // namespace
}  // namespace zorvik::gui::session_bar
