// Finding a session window's toolbar and its Macros window on a captured screen, and adding a
// macro there through XTest, as a person does: the end-to-end tests of macros and of the
// settings share them.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "two_computers.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::testing {

struct Colours {
  Colours() {
    const Tweaks d;
    button = testing::rgb(d.colors.forest_800);
    danger = testing::rgb(d.buttons.danger_fill);
    primary = testing::rgb(d.buttons.primary_fill);
  }
  Rgb button, danger, primary;
};

// The docked toolbar: "End session" and the buttons after it, left to right ("Actions", "View",
// "Send keys", "Macros", "Controls", …), along a row inside their fill above their labels.
struct Toolbar {
  Box end_session;
  std::vector<Span> buttons;
  int y0 = 0, y1 = 0;
  std::pair<int, int> middle(std::size_t i) const {
    return {(buttons[i].from + buttons[i].to) / 2, (y0 + y1) / 2};
  }
};
inline std::optional<Toolbar> toolbar(const Shot& s, const zk::testsupport::XWindow& w) {
  const Colours c;
  // "End session": the first wide run of its red from the top, at the row's left end (other
  // reds, such as the pencil's tip or a recording's timer, are small or further right).
  for (int y = w.y; y < w.y + 60; ++y) {
    const auto red = s.runs_across(y, w.x, w.x + 200, c.danger, 2, 40);
    if (red.empty()) continue;
    // Down to the first row without any of it: the label's rows still show some.
    int bottom = y;
    while (bottom < w.y + 90 &&
           s.count(Box{red[0].from - 8, bottom, red[0].to + 8, bottom + 1}, c.danger, 2) > 0)
      ++bottom;
    const Box end{red[0].from, y, red[0].to, bottom};
    // One row below the buttons' top edge, above every label's ink.
    return Toolbar{end, s.runs_across(end.y0 + 1, end.x1 + 2, w.x + w.width, c.button, 2, 15),
                   end.y0, end.y1};
  }
  return std::nullopt;
}

// The entries of a toolbar drop-down that opened under `button`: blocks of the button fill down
// a column just inside the drop-down's padding that `closed` (the screen before) did not show.
// The first is the View only box of "Actions", the last "Manage macros…" of "Macros".
inline std::vector<Box> entries(const Shot& closed, const Shot& open, const Toolbar& t,
                         const Span& button) {
  const Colours c;
  const int x = button.from + 11;
  const auto was = closed.runs_down(x, t.y1 + 2, t.y1 + 260, c.button, 2, 12);
  std::vector<Box> out;
  for (const Span& run : open.runs_down(x, t.y1 + 2, t.y1 + 260, c.button, 2, 12)) {
    const bool there_before = std::any_of(was.begin(), was.end(), [&](const Span& w) {
      return w.from == run.from && w.to == run.to;
    });
    if (run.length() < 40 && !there_before)
      out.push_back(Box{button.from + 8, run.from, button.from + 40, run.to});
  }
  return out;
}

// The Macros window's primary buttons down its content's left edge: "Add macro", then one "Run"
// per macro that may run now (a disabled one is drawn faded and is not counted).
inline std::vector<Span> primary_column(const Shot& s, const Box& area, int x) {
  return s.runs_down(x, area.y0, area.y1, Colours().primary, 2, 8);
}
inline std::optional<Box> add_macro_button(const Shot& s, const Box& area) {
  const auto b = s.bounds(area, Colours().primary, 2);
  if (!b || b->width() < 40 || b->height() < 12) return std::nullopt;
  const auto runs = primary_column(s, area, b->x0 + 2);
  if (runs.empty()) return std::nullopt;
  return Box{b->x0, runs[0].from, b->x0 + 40, runs[0].to};
}

// The editor's two boxes, found from the heading that stands where "Add macro" was: the message
// box is the first tall run off the window's fill down the content's left edge, the name box
// the first wide run off it across a row above the message box.
struct Editor {
  Box name, message;
};
inline std::optional<Editor> editor(const Shot& s, const Box& add) {
  const Rgb fill = s.at(add.x0 - 3, add.y1 + 2);
  const auto off = [&](int x, int y) { return !testing::near(s.at(x, y), fill, 4); };
  std::optional<Span> message;
  for (int y = add.y0, from = -1; y < add.y1 + 300; ++y) {
    const bool o = off(add.x0 + 2, y);
    if (o && from < 0) from = y;
    if (!o && from >= 0) {
      if (y - from >= 50) {
        message = Span{from, y};
        break;
      }
      from = -1;
    }
  }
  if (!message) return std::nullopt;
  for (int y = add.y0; y < message->from; ++y) {
    for (int x = add.x0, from = -1; x < add.x0 + 450; ++x) {
      const bool o = off(x, y);
      if (o && from < 0) from = x;
      if (!o && from >= 0) {
        if (x - from >= 200) {
          // The box's middle row: past its top edge.
          return Editor{Box{from, y, x, y + 16},
                        Box{add.x0, message->from, add.x0 + 300, message->to}};
        }
        from = -1;
      }
    }
  }
  return std::nullopt;
}

// One person's session window, driven on their screen.
struct MacrosOnScreen {
  Computer& c;
  zk::testsupport::XWindow session;
  // The area below the toolbar, where the Macros window opens.
  Box area{};
  std::chrono::seconds limit{90};

  // The pointer out of the way of every widget, on the status line's end of the toolbar.
  void rest_pointer() {
    (void)c.x().move_pointer(static_cast<std::int16_t>(session.x + session.width - 3),
                             static_cast<std::int16_t>(session.y + 3));
  }
  void press(int x, int y) {
    (void)c.x().move_pointer(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    // One frame sees the pointer over the widget before the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    c.click(x, y);
    rest_pointer();
  }
  void press(const Box& b) { press((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2); }

  // The toolbar once its first five buttons can all be used.
  Toolbar enabled_toolbar() {
    rest_pointer();
    // The key menus are enabled a frame or more after control is given: the row is read once it
    // holds the same buttons in two pictures a moment apart.
    std::optional<Toolbar> before;
    const Shot shot = c.screen().when(
        [&](const Shot& s) {
          auto t = toolbar(s, session);
          const bool same =
              t && before && t->buttons.size() == before->buttons.size() && t->buttons.size() >= 10;
          before = t;
          if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(700));
          return same;
        },
        limit);
    auto t = toolbar(shot, session);
    if (!t || t->buttons.size() < 5) {
      shot.keep("macros-end-to-end-no-toolbar");
      ADD_FAILURE() << "no toolbar with its key menus";
      return {};
    }
    return *t;
  }

  // The area of the session window below the toolbar.
  Box below(const Toolbar& t) const {
    return Box{session.x, t.y1 + 4, session.x + session.width, session.y + session.height};
  }

  // Macros > "Manage macros…", the last entry of the drop-down: the Macros window's "Add macro".
  std::optional<Box> open_macros_window(const Toolbar& bar) {
    const auto [mx, my] = bar.middle(3);
    const Shot closed = c.screen().now();
    press(mx, my);
    Shot shot = c.screen().when(
        [&](const Shot& s) { return !entries(closed, s, bar, bar.buttons[3]).empty(); }, limit);
    const auto in_macros = entries(closed, shot, bar, bar.buttons[3]);
    if (in_macros.empty()) {
      shot.keep("macros-end-to-end-no-menu");
      ADD_FAILURE() << "no Macros drop-down";
      return std::nullopt;
    }
    press(in_macros.back());
    area = below(bar);
    shot = c.screen().when([&](const Shot& s) { return add_macro_button(s, area).has_value(); },
                           limit);
    const auto add = add_macro_button(shot, area);
    if (!add) {
      shot.keep("macros-end-to-end-no-window");
      ADD_FAILURE() << "no Macros window";
    }
    return add;
  }

  // Adds a macro in the editor and saves it; the Macros window shows its list again.
  void add_macro(const Box& add, const std::string& name, const std::string& message,
                 std::size_t runs_after) {
    press(add);
    Shot shot = c.screen().when([&](const Shot& s) { return editor(s, add).has_value(); }, limit);
    const auto boxes = editor(shot, add);
    if (!boxes) shot.keep("macros-end-to-end-no-editor");
    ASSERT_TRUE(boxes) << "no editor in the Macros window";
    press(boxes->name.x0 + 20, (boxes->name.y0 + boxes->name.y1) / 2);
    (void)c.x().move_pointer(static_cast<std::int16_t>(boxes->name.x0 + 20),
                             static_cast<std::int16_t>(boxes->name.y0 + 6));
    ASSERT_TRUE(c.x().type(name));
    press(boxes->message.x0 + 40, (boxes->message.y0 + boxes->message.y1) / 2);
    (void)c.x().move_pointer(static_cast<std::int16_t>(boxes->message.x0 + 40),
                             static_cast<std::int16_t>(boxes->message.y0 + 10));
    ASSERT_TRUE(c.x().type(message));
    // "Save" is the editor's one primary button, below the boxes.
    const Box lower{add.x0 - 4, boxes->message.y1, add.x0 + 440, boxes->message.y1 + 260};
    shot = c.screen().now();
    const auto save = shot.bounds(lower, Colours().primary, 2);
    ASSERT_TRUE(save) << "no Save button";
    rest_pointer();
    press(*save);
    shot = c.screen().when(
        [&](const Shot& s) {
          return primary_column(s, area, add.x0 + 2).size() == runs_after + 1;
        },
        limit);
    ASSERT_EQ(primary_column(shot, area, add.x0 + 2).size(), runs_after + 1)
        << "the list does not show " << runs_after << " macro(s) that can run";
  }
};

}  // namespace zorvik::gui::testing
