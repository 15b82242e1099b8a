// Macros between two computers: a host started as the program starts it shares Xvfb A, where a
// small window holds the keyboard focus and records the keys it gets; `zorvik --connect` on
// Xvfb B reaches it over the direct door, with A's password typed into its prompt. Everything on
// B is done through XTest: the Macros menu's "Manage macros…", the Macros window's editor, its
// Run buttons and the Actions menu's View only. What B's screen shows is read back with the
// program's own X11 capture; what A got is read from the recording window and A's keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "two_computers.hpp"
#include "xvfb_sharing.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zorvik/gui/tweaks.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::gui::macros {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Computer;
using testing::Relay;
using testing::Rgb;
using testing::Shot;
using testing::Span;
using KeyEvents = std::vector<std::pair<std::uint8_t, bool>>;

constexpr auto kLong = 90s;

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
std::optional<Toolbar> toolbar(const Shot& s, const zk::testsupport::XWindow& w) {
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
std::vector<Box> entries(const Shot& closed, const Shot& open, const Toolbar& t,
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
std::vector<Span> primary_column(const Shot& s, const Box& area, int x) {
  return s.runs_down(x, area.y0, area.y1, Colours().primary, 2, 8);
}
std::optional<Box> add_macro_button(const Shot& s, const Box& area) {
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
std::optional<Editor> editor(const Shot& s, const Box& add) {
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

class MacrosEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    ASSERT_NE(relay_.port(), 0);
    // A's own repeats would read as more presses when a slow moment holds a key down.
    ASSERT_EQ(zk::testsupport::run_tool({"xset", "-display", a_.display(), "r", "off"}, 30s).status,
              0);
    ASSERT_TRUE(a_.x().fill_quadrants(1280, 720, {0x808080, 0x707070, 0x606060, 0x505050}));
    ASSERT_TRUE(a_.x().open_key_window(1200, 650, 0xFFFFFF));
    b_.add_environment("LIBGL_ALWAYS_SOFTWARE=1");
    // The toolbar docked at the top, where the test finds its buttons.
    settings::Config config = settings::Config::new_();
    config.floating_toolbar = false;
    fs::create_directories(b_.home() / "config" / "zorvik-support");
    ASSERT_TRUE(
        settings::SettingsStore::adopt(b_.home() / "config" / "zorvik-support", config)->save());
  }
  void TearDown() override {
    if (HasFailure()) b_.screen().now().keep("macros-end-to-end-b");
    if (b_started_) (void)b_.close();
    if (host_) {
      host_->host->stop_sharing();
      (void)eventually([&] { return host_->host->status().sessions.empty(); }, 10s);
    }
  }

  // The host as the program starts it, sharing A with its direct door on loopback.
  void start_host() {
    settings::Config config;
    config.device_name = "ana-pc";
    config.keys = settings::DeviceKeys::generate();
    config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";
    config.allow_direct = true;
    config.direct_port = port_;
    config.lan_discovery = false;
    config.chat_history = false;
    ASSERT_TRUE(settings::SettingsStore::adopt(data_.path(), config)->save());
    host::HostSeams seams = host::default_host_seams();
    host::session::SessionSeams session = host::session::system_session_seams(a_.display());
    // Xvfb has nobody signed in at a seat: the person is the test.
    session.console_user_signed_in = [] { return true; };
    seams.run_session = host::session::session_runner(std::move(session));
    seams.session_bar = [](std::optional<std::uint16_t>, std::shared_ptr<host::Clock>) {
      return std::make_shared<xvfb_testing::NoBar>();
    };
    auto started = host::start(runner_.executor(), pool_.get_executor(), data_.path(), seams);
    ASSERT_TRUE(started) << started.error().chained_text();
    host_.emplace(std::move(*started));
    ASSERT_TRUE(eventually([&] { return host_->host->status().direct_port == port_; }, kLong));
  }

  // B connects to A's address and types the password A shows; A gives it control.
  void connect() {
    const std::string password = host_->host->status().otp;
    ASSERT_FALSE(password.empty());
    b_started_ = true;
    ASSERT_NO_FATAL_FAILURE(testing::connect_directly(b_, relay_.url(), port_, password, session_));
    ASSERT_TRUE(eventually(
        [&] { return b_.log().find("session window 1: access now control") != std::string::npos; },
        kLong))
        << b_.log();
  }

  // The pointer out of the way of every widget, on the status line's end of the toolbar.
  void rest_pointer() {
    (void)b_.x().move_pointer(static_cast<std::int16_t>(session_.x + session_.width - 3),
                              static_cast<std::int16_t>(session_.y + 3));
  }
  void press(int x, int y) {
    (void)b_.x().move_pointer(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    // One frame sees the pointer over the widget before the press.
    std::this_thread::sleep_for(150ms);
    b_.click(x, y);
    rest_pointer();
  }
  void press(const Box& b) { press((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2); }

  // The toolbar once its first five buttons can all be used.
  Toolbar enabled_toolbar() {
    rest_pointer();
    // The key menus are enabled a frame or more after control is given: the row is read once it
    // holds the same buttons in two pictures a moment apart.
    std::optional<Toolbar> before;
    const Shot shot = b_.screen().when(
        [&](const Shot& s) {
          auto t = toolbar(s, session_);
          const bool same =
              t && before && t->buttons.size() == before->buttons.size() && t->buttons.size() >= 10;
          before = t;
          if (!same) std::this_thread::sleep_for(700ms);
          return same;
        },
        kLong);
    auto t = toolbar(shot, session_);
    if (!t || t->buttons.size() < 5) {
      shot.keep("macros-end-to-end-no-toolbar");
      ADD_FAILURE() << "no toolbar with its key menus on B";
      return {};
    }
    return *t;
  }

  // The area of the session window below the toolbar.
  Box below(const Toolbar& t) const {
    return Box{session_.x, t.y1 + 4, session_.x + session_.width, session_.y + session_.height};
  }

  // Adds a macro in the editor and saves it; the Macros window shows its list again.
  void add_macro(const Box& add, const std::string& name, const std::string& message,
                 std::size_t runs_after) {
    press(add);
    Shot shot = b_.screen().when([&](const Shot& s) { return editor(s, add).has_value(); }, kLong);
    const auto boxes = editor(shot, add);
    if (!boxes) shot.keep("macros-end-to-end-no-editor");
    ASSERT_TRUE(boxes) << "no editor in the Macros window";
    press(boxes->name.x0 + 20, (boxes->name.y0 + boxes->name.y1) / 2);
    (void)b_.x().move_pointer(static_cast<std::int16_t>(boxes->name.x0 + 20),
                              static_cast<std::int16_t>(boxes->name.y0 + 6));
    ASSERT_TRUE(b_.x().type(name));
    press(boxes->message.x0 + 40, (boxes->message.y0 + boxes->message.y1) / 2);
    (void)b_.x().move_pointer(static_cast<std::int16_t>(boxes->message.x0 + 40),
                              static_cast<std::int16_t>(boxes->message.y0 + 10));
    ASSERT_TRUE(b_.x().type(message));
    // "Save" is the editor's one primary button, below the boxes.
    const Box lower{add.x0 - 4, boxes->message.y1, add.x0 + 440, boxes->message.y1 + 260};
    shot = b_.screen().now();
    const auto save = shot.bounds(lower, Colours().primary, 2);
    ASSERT_TRUE(save) << "no Save button";
    rest_pointer();
    press(*save);
    shot = b_.screen().when(
        [&](const Shot& s) {
          return primary_column(s, area_, add.x0 + 2).size() == runs_after + 1;
        },
        kLong);
    ASSERT_EQ(primary_column(shot, area_, add.x0 + 2).size(), runs_after + 1)
        << "the list does not show " << runs_after << " macro(s) that can run";
  }

  // The keys A got after the first `from`, once `count` more have come or `limit` has passed.
  KeyEvents keys_after(std::size_t from, std::size_t count, std::chrono::milliseconds limit) {
    const KeyEvents all = a_.x().key_events(from + count, limit);
    return KeyEvents(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                     all.end());
  }
  std::uint8_t code(std::uint32_t keysym) {
    auto c = a_.x().keycode_of(keysym);
    EXPECT_TRUE(c && *c != 0) << keysym;
    return c ? *c : 0;
  }
  // A's keys held down now.
  std::vector<int> held_on_a() {
    std::vector<int> held;
    for (int k = 8; k < 256; ++k) {
      auto down = a_.x().key_down(static_cast<std::uint8_t>(k));
      if (down && *down) held.push_back(k);
    }
    return held;
  }

  zk::testsupport::LogCapture log_{zk::log::Filter(zk::log::Level::Info)};
  Relay relay_;
  Computer a_{"1280x720x24", "ana"};
  Computer b_{"1600x900x24", "ben"};
  zk::testsupport::TempDir data_;
  const std::uint16_t port_ = xvfb_testing::free_port();
  zk::testsupport::AsyncRunner runner_{3};
  boost::asio::thread_pool pool_{2};
  std::optional<host::StartedHost> host_;
  bool b_started_ = false;
  zk::testsupport::XWindow session_;
  Box area_;
};

TEST_F(MacrosEndToEnd, MacrosTypedIntoTheMacrosWindowReachTheRemoteKeysAndViewOnlyStopsThem) {
  start_host();
  if (HasFatalFailure()) return;
  connect();
  if (HasFatalFailure()) return;

  // Macros ▸ "Manage macros…", the last entry of the drop-down.
  const Toolbar bar = enabled_toolbar();
  ASSERT_GE(bar.buttons.size(), 5U);
  const auto [mx, my] = bar.middle(3);
  const Shot closed = b_.screen().now();
  press(mx, my);
  Shot shot = b_.screen().when(
      [&](const Shot& s) { return !entries(closed, s, bar, bar.buttons[3]).empty(); }, kLong);
  const auto in_macros = entries(closed, shot, bar, bar.buttons[3]);
  if (in_macros.empty()) shot.keep("macros-end-to-end-no-menu");
  ASSERT_FALSE(in_macros.empty()) << "no Macros drop-down";
  press(in_macros.back());
  area_ = below(bar);
  shot = b_.screen().when([&](const Shot& s) { return add_macro_button(s, area_).has_value(); },
                          kLong);
  const auto add = add_macro_button(shot, area_);
  if (!add) shot.keep("macros-end-to-end-no-window");
  ASSERT_TRUE(add) << "no Macros window";

  add_macro(*add, "Greeting", "Hello, World!", 1);
  if (HasFatalFailure()) return;
  add_macro(*add, "Task manager", "|||CTRL+SHIFT+ESC|||", 2);
  if (HasFatalFailure()) return;
  add_macro(*add, "Later", "|||DELAY=5|||abc", 3);
  if (HasFatalFailure()) return;
  // Typing into B's boxes sent nothing to A.
  EXPECT_EQ(keys_after(0, 1, 500ms), KeyEvents{});

  shot = b_.screen().now();
  const auto runs = primary_column(shot, area_, add->x0 + 2);
  ASSERT_EQ(runs.size(), 4U);
  const auto run = [&](std::size_t i) { press(add->x0 + 12, (runs[i].from + runs[i].to) / 2); };

  // 'Hello, World!': each character its key, Shift around the capitals and "!".
  const std::uint8_t shift = code(0xffe1), control = code(0xffe3);
  KeyEvents want;
  const auto tap = [&](std::uint8_t key, bool shifted) {
    if (shifted) want.emplace_back(shift, true);
    want.emplace_back(key, true);
    want.emplace_back(key, false);
    if (shifted) want.emplace_back(shift, false);
  };
  tap(code('h'), true);
  for (char c : std::string("ello,"))
    tap(code(static_cast<std::uint32_t>(c)), false);
  tap(code(' '), false);
  tap(code('w'), true);
  for (char c : std::string("orld"))
    tap(code(static_cast<std::uint32_t>(c)), false);
  tap(code('1'), true);
  run(1);
  EXPECT_EQ(keys_after(0, want.size(), 30s), want);

  // '|||CTRL+SHIFT+ESC|||': Control and Shift down and up in reverse around Escape. The host
  // turns that chord's Escape press into opening the system monitor rather than a key, and the
  // release it passes on finds no Escape down there: A's window sees the modifiers only.
  const std::size_t before = want.size();
  const KeyEvents chord{{control, true}, {shift, true}, {shift, false}, {control, false}};
  run(2);
  EXPECT_EQ(keys_after(before, chord.size() + 2, 5s), chord);
  EXPECT_EQ(log_.matching("Ctrl+Shift+Esc: opening Task Manager").size(), 1U);
  EXPECT_EQ(held_on_a(), std::vector<int>{});

  // '|||DELAY=5|||abc', and View only switched on while it waits: nothing more reaches A.
  const std::size_t typed = before + chord.size();
  const auto began = std::chrono::steady_clock::now();
  run(3);
  const std::size_t lines = b_.log().size();
  const Shot before_actions = b_.screen().now();
  press(bar.middle(0).first, bar.middle(0).second);
  shot = b_.screen().when(
      [&](const Shot& s) { return !entries(before_actions, s, bar, bar.buttons[0]).empty(); },
      kLong);
  const auto in_actions = entries(before_actions, shot, bar, bar.buttons[0]);
  if (in_actions.empty()) shot.keep("macros-end-to-end-no-actions");
  ASSERT_FALSE(in_actions.empty()) << "no Actions drop-down";
  press(in_actions.front());
  // A click beside the drop-down closes it; with View only on nothing of it goes to A.
  press(session_.x + session_.width - 3, session_.y + 3);
  ASSERT_TRUE(eventually(
      [&] { return b_.log().find("session window 1: view only on", lines) != std::string::npos; },
      kLong))
      << b_.log_of_this_run();
  const auto switched = std::chrono::steady_clock::now() - began;
  // The run was asked for before the press that started the clock's first step was over.
  ASSERT_LT(switched, 4500ms) << "View only came too late to judge the wait";
  // Past the wait and then some: still nothing after the chord, and no key left down.
  const auto past = began + 5s + 3s - std::chrono::steady_clock::now();
  EXPECT_EQ(keys_after(typed, 1,
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::max<std::chrono::steady_clock::duration>(past, 0ms))),
            KeyEvents{});
  EXPECT_EQ(held_on_a(), std::vector<int>{});
  // And the Run buttons are shown as not usable now.
  shot = b_.screen().when(
      [&](const Shot& s) { return primary_column(s, area_, add->x0 + 2).size() == 1; }, kLong);
  EXPECT_EQ(primary_column(shot, area_, add->x0 + 2).size(), 1U);
}

}  // namespace
}  // namespace zorvik::gui::macros
