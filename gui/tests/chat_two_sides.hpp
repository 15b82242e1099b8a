// Chat between two computers, each on its own Xvfb: `zorvik` on A shares its screen with its real
// session bar, and `zorvik --connect` on B reaches it through the loopback test relay, each with
// its own home folder, driven only by XTest input. What the chat's end-to-end tests share:
// starting and connecting the two, B's chat panel, A's bar, the message boxes and buttons as
// they show, and each side's transcript read from its chat history folder.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "two_computers.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/xclip.hpp"

namespace zorvik::gui::chat::two_sides {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Computer;
using testing::Look;
using testing::off_fill_across;
using testing::off_fill_down;
using testing::Relay;
using testing::Rgb;
using testing::Shot;
using testing::slurp;
using testing::Span;

inline constexpr std::uint32_t kReturn = 0xff0d;
// A's desktop.
inline constexpr std::array<std::uint32_t, 4> kDesktop{0xD03020, 0x20B040, 0x2050D0, 0xE0C020};
inline constexpr auto kLong = 90s;

inline Box box_of(const zk::testsupport::XWindow& w) {
  return Box{w.x, w.y, w.x + w.width, w.y + w.height};
}

inline void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// The one transcript under `home`, wherever its chat history folder is.
inline fs::path transcript_path(const fs::path& home) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "conversation.md") return it->path();
  }
  return {};
}
inline std::string transcript_under(const fs::path& home) {
  const fs::path path = transcript_path(home);
  return path.empty() ? std::string() : slurp(path);
}

// `text` as a regular expression that matches only itself.
inline std::string quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// An entry of a transcript: "**author** (hh:mm:ss):", an empty line, the text, an empty line;
// author and text as regular expressions.
inline bool holds_entry(const std::string& transcript, const std::string& author,
                        const std::string& text) {
  const std::regex entry("(^|\n)\\*\\*" + author + "\\*\\* \\([0-9]{2}:[0-9]{2}:[0-9]{2}\\):\n\n" +
                         text + "\n\n");
  return std::regex_search(transcript, entry);
}

// A click on a button as a person makes it: the pointer comes to rest on it and the button shows
// it is under the pointer before the press.
inline void press(Computer& c, int x, int y) {
  const Box around{x - 3, y - 3, x + 4, y + 4};
  const Shot before = c.screen().now();
  (void)c.x().move_pointer(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  (void)c.screen().when(
      [&](const Shot& s) {
        for (int j = around.y0; j < around.y1; ++j)
          for (int i = around.x0; i < around.x1; ++i)
            if (!testing::near(s.at(i, j), before.at(i, j), 3)) return true;
        return false;
      },
      10s);
  c.click(x, y);
}

// A chat's message box at the left of `panel` and the first button of the row above it, found
// down a column inside the box's left padding, where no typed text reaches.
struct InputRow {
  Span box;
  std::pair<int, int> first_button;
  int x = 0;
};
inline std::optional<InputRow> input_row(const Shot& s, const Box& panel) {
  const int x = panel.x0 + 10;
  const Rgb fill = s.at(panel.x0 + 3, (panel.y0 + panel.y1) / 2);
  const auto runs = off_fill_down(s, x, panel.y0 + 40, panel.y1, fill, 10);
  // The box is the lowest tall run, the button the one just above it.
  for (std::size_t i = runs.size(); i-- > 1;) {
    if (runs[i].length() < 30) continue;
    const Span button = runs[i - 1];
    if (button.length() > 40 || runs[i].from - button.to > 12) return std::nullopt;
    return InputRow{runs[i], {x + 4, (button.from + button.to) / 2}, x};
  }
  return std::nullopt;
}

// The buttons along the row of `row`'s first button, left to right.
inline std::vector<Span> row_buttons(const Shot& s, const Box& panel, const InputRow& row) {
  const Rgb fill = s.at(panel.x0 + 3, (panel.y0 + panel.y1) / 2);
  return off_fill_across(s, row.first_button.second, panel.x0 + 4, panel.x1, fill, 10);
}

class ChatTwoSides : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zk::testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot run here";
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    ASSERT_NE(relay_.port(), 0);
    ASSERT_TRUE(a_.x().fill_quadrants(1280, 720, kDesktop));
    const char* path = std::getenv("PATH");
    for (Computer* c : {&a_, &b_}) {
      fs::create_directories(c->home() / "bin");
      fs::create_directories(c->home() / "run");
      ::chmod((c->home() / "run").c_str(), 0700);
      c->add_environment("PATH=" + (c->home() / "bin").string() + ":" + (path ? path : ""));
      c->add_environment("XDG_RUNTIME_DIR=" + (c->home() / "run").string());
      c->add_environment("LIBGL_ALWAYS_SOFTWARE=1");
    }
    // A's bar shows in A's own screen capture, which is how this test sees it.
    a_.allow_session_bar();
    a_.add_environment("ZORVIK_OVERLAY_IN_CAPTURE=1");
    write_script(a_.home() / "bin" / "xdg-open", "printf '%s\\n' \"$1\" >> \"$HOME/opened.txt\"\n");
  }
  void TearDown() override {
    if (HasFailure()) {
      a_.screen().now().keep(shots_ + "-a");
      b_.screen().now().keep(shots_ + "-b");
    }
  }

  // A shares; B connects with the ID and types the password A shows.
  void connect() {
    share_on_a();
    if (HasFatalFailure()) return;
    connect_b();
  }
  // A shares and shows its ID.
  void share_on_a() {
    ASSERT_TRUE(a_.start(relay_.url(), {"--share"})) << a_.log();
    const testing::SupportLayout& l = a_.layout();
    Shot shot = a_.screen().when([&](const Shot& s) { return testing::shows_id(l, s); }, kLong);
    ASSERT_TRUE(testing::shows_id(l, shot)) << a_.log();
  }
  // B connects to A with the ID and the password A shows.
  void connect_b() {
    const Shot shot = a_.screen().now();
    const auto [id, password] = testing::copy_id_and_password(a_, shot);
    ASSERT_EQ(id.size(), 12U) << id;
    ASSERT_FALSE(password.empty());

    ASSERT_TRUE(b_.start(relay_.url(), {"--connect", id})) << b_.log();
    auto session = b_.x().wait_for_window("zorvik-session", kLong);
    ASSERT_TRUE(session) << b_.log();
    session_ = *session;
    ASSERT_TRUE(eventually(
        [&] {
          return b_.log().find("session window 1: Connecting -> NeedPassword") != std::string::npos;
        },
        kLong))
        << b_.log();
    ASSERT_TRUE(b_.x().move_pointer(static_cast<std::int16_t>(session_.x + session_.width / 2),
                                    static_cast<std::int16_t>(session_.y + session_.height / 2)));
    ASSERT_TRUE(b_.x().type(password));
    ASSERT_TRUE(b_.x().key(kReturn));
    ASSERT_TRUE(eventually(
        [&] {
          return b_.log().find("session window 1: Connecting -> Connected") != std::string::npos;
        },
        kLong))
        << b_.log();
  }

  // B's chat panel, opened by the tab at the session window's right edge.
  void open_panel_on_b() {
    const Look look;
    const int edge = session_.x + session_.width - 8;
    auto tab = [&](const Shot& s) -> std::optional<Span> {
      for (const Span& r :
           s.runs_down(edge, session_.y + 40, session_.y + session_.height, look.forest, 3, 40))
        return r;
      return std::nullopt;
    };
    Shot shot = b_.screen().when([&](const Shot& s) { return tab(s).has_value(); }, kLong);
    const auto found = tab(shot);
    if (!found) shot.keep("chat-end-to-end-no-tab");
    ASSERT_TRUE(found) << "no chat tab on B\n" << b_.log();
    b_.click(edge - 4, (found->from + found->to) / 2);
    shot = b_.screen().when([&](const Shot& s) { return !tab(s).has_value(); }, kLong);
    ASSERT_FALSE(tab(shot)) << "the chat tab stays";
    panel_ = Box{session_.x + session_.width - 300, session_.y, session_.x + session_.width,
                 session_.y + session_.height};
  }

  // A's bar, unfolded if it folded, once it has stopped growing and its labels have taken their
  // counts; its buttons along its row, "💬 Chat" the last but one.
  std::vector<Span> settled_bar_buttons(zk::Result<zk::testsupport::XWindow>& bar) {
    std::vector<Span> before;
    std::optional<std::chrono::steady_clock::time_point> unfolded_at;
    // The same buttons in two pictures more than two of the bar's status polls apart. Folded (it
    // folds by itself a while after it starts, unless the pointer is on it), the tab at the
    // window's left unfolds it; the bar is narrower folded, so its place is read again.
    const Shot shot = a_.screen().when(
        [&](const Shot& s) {
          const auto now = bar_buttons(s);
          if (now.size() < 4 &&
              (!unfolded_at || std::chrono::steady_clock::now() - *unfolded_at > 3s)) {
            if (auto w = a_.x().wait_for_window("zorvik-session-bar", 1s)) bar = std::move(w);
            a_.click(bar->x + 60, bar->y + 12);
            unfolded_at = std::chrono::steady_clock::now();
          }
          const bool same =
              now.size() >= 4 && now.size() == before.size() &&
              std::equal(now.begin(), now.end(), before.begin(), [](const Span& x, const Span& y) {
                return x.from == y.from && x.to == y.to;
              });
          before = now;
          if (!same) std::this_thread::sleep_for(700ms);
          return same;
        },
        kLong);
    const auto buttons = bar_buttons(shot);
    if (buttons.size() < 4) shot.keep(shots_ + "-no-bar");
    return buttons;
  }
  // The buttons of A's bar in `s`.
  std::vector<Span> bar_buttons(const Shot& s) {
    const Look look;
    auto w = a_.x().wait_for_window("zorvik-session-bar", 1s);
    std::vector<Span> found;
    if (!w) return found;
    const int y = w->y + 18;
    const auto forest = s.runs_across(y, w->x, w->x + w->width, look.forest, 3, 1);
    if (forest.empty()) return found;
    return off_fill_across(s, y, forest.front().from, forest.back().to, look.forest, 14);
  }

  // The name of the pictures kept when a test fails.
  std::string shots_ = "chat-end-to-end";
  Relay relay_;
  Computer a_{"1280x720x24", "ana"};
  Computer b_{"1920x1080x24", "ben"};
  zk::testsupport::XWindow session_;
  Box panel_;
};

}  // namespace zorvik::gui::chat::two_sides
