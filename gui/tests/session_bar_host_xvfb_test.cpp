// The session bar with a real host and a real controller on a private Xvfb: the host started as
// the program starts it, which launches `zorvik --session-bar PORT` itself when the controller
// arrives over the direct door with the host's password. The person at the computer clicks the
// bar through XTest; what the host and the controller then hold is read from them directly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include <boost/asio/thread_pool.hpp>

#include "../../client/tests/session_fixture.hpp"
#include "host_with_bar.hpp"
#include "own_xvfb.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/host/bar/session_bar_link.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::gui::session_bar {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
namespace th = zk::proto::to_host;
using namespace std::chrono_literals;
using Rgb = std::array<std::uint8_t, 3>;
using zk::testsupport::LogCapture;

constexpr Rgb kForest{0x17, 0x33, 0x2A};
constexpr Rgb kMint{0x3E, 0xB4, 0x89};
constexpr Rgb kDanger{0xD9, 0x53, 0x4F};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing::CountedBar;
using testing::free_port;
using testing::kept_runner;
using testing::WatchedRunner;

struct Screen {
  zk::media::CapturedFrame frame;
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= static_cast<int>(frame.width) || y >= static_cast<int>(frame.height))
      return {1, 2, 3};
    const std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int count(int x0, int y0, int x1, int y1, Rgb colour) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x)
        n += at(x, y) == colour;
    }
    return n;
  }
  // The middle of the widest run of columns that each hold at least `tall` pixels of `colour`
  // between y0 and y1: a filled button, not an outline, a dot or text.
  std::optional<std::pair<int, int>> button(int x0, int y0, int x1, int y1, Rgb colour,
                                            int tall = 10) const {
    int best_from = -1, best_width = 0, from = -1;
    for (int x = x0; x <= x1; ++x) {
      const bool dense = x < x1 && count(x, y0, x + 1, y1, colour) >= tall;
      if (dense && from < 0) from = x;
      if (!dense && from >= 0) {
        if (x - from > best_width) {
          best_width = x - from;
          best_from = from;
        }
        from = -1;
      }
    }
    if (best_width < 20) return std::nullopt;
    long sy = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = best_from; x < best_from + best_width; ++x) {
        if (at(x, y) == colour) {
          sy += y;
          ++n;
        }
      }
    }
    return std::pair<int, int>{best_from + best_width / 2, static_cast<int>(sy / n)};
  }
};

class SessionBarWithAHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!start_xvfb("1024x768x24", xvfb_, client_)) return;
    // What the bar started by the host inherits.
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("ZORVIK_LOG", "info,zorvik::gui::session_bar=debug", 1);
    // The bar shows in the screen capture, which is how this test sees it.
    ::setenv("ZORVIK_OVERLAY_IN_CAPTURE", "1", 1);
    ::unsetenv("ZORVIK_NO_SESSION_BAR");
  }
  void TearDown() override {
    if (host_) {
      host_->host->stop_sharing();
      (void)eventually([&] { return host_->host->status().sessions.empty(); }, 10s);
    }
    // A bar the test left running ends with its display; the launcher thread then lets go.
    if (runner_->pid() > 0 && runner_->ended().empty()) ::kill(runner_->pid(), SIGTERM);
    (void)eventually([&] { return runner_->pid() == 0 || !runner_->ended().empty(); }, 10s);
    ::unsetenv("ZORVIK_LOG");
    ::unsetenv("ZORVIK_OVERLAY_IN_CAPTURE");
  }

  // The host as the program starts it, sharing the Xvfb screen and taking direct connections.
  void start_host() {
    auto started = testing::start_sharing_host(
        runner_io_.executor(), pool_.get_executor(),
        {xvfb_->display(), data_, direct_port_, runner_,
         [this](std::shared_ptr<CountedBar> bar) { bar_ = std::move(bar); }});
    ASSERT_TRUE(started) << started.error().chained_text();
    host_.emplace(std::move(*started));
  }

  // A controller over the direct door with the password the host shows.
  void connect_controller() {
    ASSERT_TRUE(eventually([&] { return host_->host->status().direct_port == direct_port_; }));
    const std::string password = host_->host->status().otp;
    ASSERT_FALSE(password.empty());
    environment_->mode = zk::client::kClipboardOff;
    controller_.emplace(zk::client::start_client_session(
        runner_io_.executor(),
        zk::client::routes::Direct{"127.0.0.1:" + std::to_string(direct_port_), password},
        zk::client::testing::test_identity(), environment_, probe_.wake()));
    ASSERT_TRUE(eventually([&] { return host_->host->status().sessions.size() == 1; }))
        << bar_log();
  }

  std::string level() const {
    const auto status = host_->host->status();
    return status.sessions.empty() ? "" : status.sessions[0].level;
  }
  std::size_t questions() const { return host_->host->status().control_questions.size(); }

  // The controller's next change of access to `level`; those before it are passed over.
  std::optional<zk::client::events::AccessChanged> access_changed_to(zk::proto::AccessLevel level) {
    for (;;) {
      auto changed = probe_.wait_for<zk::client::events::AccessChanged>(*controller_->shared);
      if (!changed || changed->level == level) return changed;
    }
  }

  fs::path bar_log_path() const {
    return home_.path() / "config" / "zorvik-support" / "zorvik-support.log";
  }
  std::string bar_log() const { return slurp(bar_log_path()); }

  Screen capture() {
    if (!capturer_) {
      auto backend = zk::media::open_x11_capture_backend(xvfb_->display().c_str());
      if (!backend) return {};
      auto opened = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      if (!opened) return {};
      capturer_.emplace(std::move(*opened));
    }
    auto frame = capturer_->next_frame(10ms);
    if (frame && *frame) return Screen{**frame};
    if (capturer_->last_picture()) return Screen{*capturer_->last_picture()};
    return {};
  }

  zk::testsupport::XWindow bar_window() {
    auto window = client_->wait_for_window("zorvik-session-bar", 10s);
    return window ? *window : zk::testsupport::XWindow{};
  }

  // The bar's window and the screen once `ready` holds of them, for up to 30 s.
  std::pair<zk::testsupport::XWindow, Screen> look_until(
      const std::function<bool(const zk::testsupport::XWindow&, const Screen&)>& ready) {
    zk::testsupport::XWindow w;
    Screen screen;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
      w = bar_window();
      screen = capture();
      if (w.width > 0 && screen.frame.width > 0 && ready(w, screen)) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {w, screen};
  }

  void click_at(std::pair<int, int> at) {
    ASSERT_TRUE(client_->move_pointer(static_cast<std::int16_t>(at.first),
                                      static_cast<std::int16_t>(at.second)));
    // One frame sees the pointer over the button before the press.
    std::this_thread::sleep_for(60ms);
    const auto ran = zk::testsupport::run_tool({"xdotool", "click", "1"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::this_thread::sleep_for(150ms);
    rest_on_bar();
  }

  // The pointer rests on the bar's top edge, on none of its buttons: the bar does not fold by
  // itself while the test uses it.
  void rest_on_bar() { ASSERT_TRUE(client_->move_pointer(512, 2)); }

  std::optional<zk::testsupport::Xvfb> xvfb_;
  std::optional<zk::testsupport::XClient> client_;
  std::optional<zk::media::ScreenCapturer> capturer_;
  zk::testsupport::TempDir home_;
  const fs::path data_ = home_.path() / "host";
  const std::uint16_t direct_port_ = free_port();
  WatchedRunner* runner_ = kept_runner();
  zk::testsupport::AsyncRunner runner_io_{3};
  boost::asio::thread_pool pool_{2};
  std::shared_ptr<CountedBar> bar_;
  std::optional<host::StartedHost> host_;
  std::shared_ptr<zk::client::testing::FakeEnvironment> environment_ =
      std::make_shared<zk::client::testing::FakeEnvironment>();
  zk::client::testing::WindowProbe probe_;
  std::optional<zk::client::ClientSession> controller_;
};

TEST_F(SessionBarWithAHost, ThePersonHereTakesBackAndAnswersControlAndTheBarEndsWithTheSession) {
  start_host();
  connect_controller();
  // The controller gets control by itself a moment after it arrives; the bar shows its button.
  ASSERT_TRUE(eventually([&] { return level() == "control"; })) << level();
  ASSERT_TRUE(client_->wait_for_window("zorvik-session-bar", 60s)) << bar_log();
  rest_on_bar();
  auto [w, screen] = look_until([&](const auto& bar, const Screen& s) {
    return s.button(bar.x, 0, bar.x + bar.width, bar.y + bar.height, kMint).has_value();
  });
  const int one_row = w.y + w.height;
  const auto take = screen.button(w.x, 0, w.x + w.width, one_row, kMint);
  ASSERT_TRUE(take) << bar_log();
  EXPECT_TRUE(bar_->is_alive());
  EXPECT_TRUE(host_->host->status().bar);
  ASSERT_TRUE(access_changed_to(zk::proto::AccessLevel::Control));

  // "Take back control".
  click_at(*take);
  ASSERT_TRUE(eventually([&] { return level() == "view"; })) << bar_log();
  auto taken = access_changed_to(zk::proto::AccessLevel::View);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->text, "The person at the computer took back control. You can ask for it again.");

  // The controller asks again: the question row shows below the people row.
  auto ask = [&]() -> std::pair<int, int> {
    controller_->send(th::AskControl{});
    auto [qw, qs] = look_until([&](const auto& bar, const Screen& s) {
      return bar.y + bar.height > one_row + 10 &&
             s.button(bar.x, one_row - 4, bar.x + bar.width, bar.y + bar.height, kMint).has_value();
    });
    const auto allow = qs.button(qw.x, one_row - 4, qw.x + qw.width, qw.y + qw.height, kMint);
    EXPECT_TRUE(allow) << bar_log();
    return allow.value_or(std::pair<int, int>{0, 0});
  };
  const auto allow = ask();
  ASSERT_NE(allow.first, 0);
  EXPECT_EQ(questions(), 1U);
  // Half a second after the row showed, "Allow control" gives control.
  std::this_thread::sleep_for(600ms);
  click_at(allow);
  ASSERT_TRUE(eventually([&] { return level() == "control"; })) << bar_log();
  EXPECT_TRUE(access_changed_to(zk::proto::AccessLevel::Control));
  EXPECT_EQ(questions(), 0U);

  // Taken back once more. When the question row went, the pointer that clicked it was left
  // below the bar, which may then have folded itself as it does whenever the pointer is off it:
  // a click on its tab unfolds it for good.
  const auto one_row_again = [&](const zk::testsupport::XWindow& bar, const Screen& s) {
    return bar.y + bar.height <= one_row + 2 &&
           s.button(bar.x, 0, bar.x + bar.width, bar.y + bar.height, kMint).has_value();
  };
  const auto folded = [&](const zk::testsupport::XWindow& bar, const Screen& s) {
    return bar.width + 40 < w.width && !one_row_again(bar, s);
  };
  auto [w2, again] = look_until(
      [&](const auto& bar, const Screen& s) { return one_row_again(bar, s) || folded(bar, s); });
  if (folded(w2, again)) {
    click_at({w2.x + 60, w2.y + 12});
    std::tie(w2, again) = look_until(one_row_again);
  }
  const auto take2 = again.button(w2.x, 0, w2.x + w2.width, w2.y + w2.height, kMint);
  ASSERT_TRUE(take2) << bar_log();
  click_at(*take2);
  ASSERT_TRUE(eventually([&] { return level() == "view"; })) << bar_log();
  ASSERT_TRUE(access_changed_to(zk::proto::AccessLevel::View));

  // The next question comes up right where the pointer is clicking away: those clicks do
  // nothing.
  const std::string too_soon = "session bar: \"Allow control\" takes no click this soon";
  ASSERT_TRUE(client_->move_pointer(static_cast<std::int16_t>(allow.first),
                                    static_cast<std::int16_t>(allow.second)));
  controller_->send(th::AskControl{});
  bool ignored = false;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!ignored && std::chrono::steady_clock::now() < give_up) {
    ASSERT_EQ(zk::testsupport::run_tool({"xdotool", "click", "1"}).status, 0);
    ignored = bar_log().find(too_soon) != std::string::npos;
    std::this_thread::sleep_for(30ms);
  }
  rest_on_bar();
  ASSERT_TRUE(ignored) << bar_log();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(questions(), 1U) << bar_log();
  EXPECT_EQ(level(), "view");

  // "Don't allow" refuses it.
  {
    const auto qw = bar_window();
    const Screen qs = capture();
    const auto refuse = qs.button(qw.x, one_row - 4, qw.x + qw.width, qw.y + qw.height, kDanger);
    ASSERT_TRUE(refuse);
    click_at(*refuse);
  }
  ASSERT_TRUE(eventually([&] { return questions() == 0; })) << bar_log();
  auto refused = access_changed_to(zk::proto::AccessLevel::View);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "The person at the computer did not allow control.");
  EXPECT_EQ(level(), "view");

  // The controller leaves: the bar says goodbye and ends by itself with 0.
  controller_->stop->notify();
  ASSERT_TRUE(eventually([&] { return runner_->ended().size() == 1; })) << bar_log();
  EXPECT_EQ(runner_->ended(), std::vector<int>{0});
  EXPECT_EQ(bar_->farewells.load(), 1);
  EXPECT_FALSE(host_->host->status().bar);
  EXPECT_NE(bar_log().find("nobody is connected any more: the session bar ends"),
            std::string::npos);
}

// As root: a program of another user on the host's control port learns nothing and counts for
// nothing.
TEST_F(SessionBarWithAHost, ABarOfAnotherUserIsRefusedAndEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can start a bar as another user";
  LogCapture log(zk::log::Filter(zk::log::Level::Info));
  start_host();
  const auto port = host_->host->control_port();
  ASSERT_TRUE(port);
  // A folder nobody may write its log into.
  const fs::path theirs = home_.path() / "nobody";
  fs::create_directories(theirs);
  ::chmod(home_.path().c_str(), 0755);
  ::chmod(theirs.c_str(), 0777);
  const fs::path log_file = theirs / "bar.log";
  ::setenv("HOME", theirs.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", theirs.c_str(), 1);
  zk::testsupport::ChildProcess bar({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     ZORVIK_BINARY, "--session-bar", std::to_string(*port),
                                     "--log-file", log_file.string()});
  ASSERT_TRUE(bar.started());
  // Watched while it runs: never drawn, never counted as the bar.
  std::atomic<bool> done{false};
  int forest = 0;
  bool alive = false;
  std::thread watch([&] {
    while (!done) {
      const Screen s = capture();
      forest = std::max(forest, s.count(0, 0, 1024, 80, kForest));
      alive = alive || host_->host->status().bar;
      std::this_thread::sleep_for(50ms);
    }
  });
  const int ended = bar.wait();
  done = true;
  watch.join();
  ASSERT_NE(ended, -1) << slurp(log_file);
  EXPECT_EQ(ended, 0) << slurp(log_file);
  EXPECT_EQ(forest, 0);
  EXPECT_FALSE(alive);
  EXPECT_FALSE(host_->host->status().bar);
  EXPECT_EQ(bar_->touches.load(), 0);
  EXPECT_NE(slurp(log_file).find("the host does not answer: the session bar ends"),
            std::string::npos)
      << slurp(log_file);
  const auto refused = log.matching("refused a control connection from 127.0.0.1:");
  ASSERT_FALSE(refused.empty());
  EXPECT_NE(refused[0].find(": not a program of the person at this computer"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::gui::session_bar
