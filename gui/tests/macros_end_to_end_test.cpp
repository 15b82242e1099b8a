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

#include "macros_on_screen.hpp"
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
using testing::add_macro_button;
using testing::Box;
using testing::Computer;
using testing::entries;
using testing::MacrosOnScreen;
using testing::primary_column;
using testing::Toolbar;
using testing::Relay;
using testing::Shot;
using KeyEvents = std::vector<std::pair<std::uint8_t, bool>>;

constexpr auto kLong = 90s;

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

  // B's session window, driven on B's screen.
  MacrosOnScreen on_b() { return MacrosOnScreen{b_, session_, area_}; }
  void rest_pointer() { on_b().rest_pointer(); }
  void press(int x, int y) { on_b().press(x, y); }
  void press(const Box& b) { on_b().press(b); }
  Toolbar enabled_toolbar() { return on_b().enabled_toolbar(); }
  Box below(const Toolbar& t) { return on_b().below(t); }
  void add_macro(const Box& add, const std::string& name, const std::string& message,
                 std::size_t runs_after) {
    on_b().add_macro(add, name, message, runs_after);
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
