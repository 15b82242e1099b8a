// The session bar as the person at the computer sees it: `zorvik --session-bar` on a private
// Xvfb against a scripted control service, judged by the program's own screen capture, with
// clicks and keys through XTest (xdotool).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "scripted_control.hpp"
#include "zk/base/json.hpp"
#include "zk/client/annotate/board.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/session_bar/compositor_check.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::gui::session_bar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rgb = std::array<std::uint8_t, 3>;
using testing::ScriptedControl;

constexpr Rgb kForest{0x17, 0x33, 0x2A};
constexpr Rgb kMint{0x3E, 0xB4, 0x89};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kDanger{0xD9, 0x53, 0x4F};
constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kBlack{0, 0, 0};

struct Screen {
  zk::media::CapturedFrame frame;
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= static_cast<int>(frame.width) || y >= static_cast<int>(frame.height))
      return {1, 2, 3};
    const std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // Pixels of anti-aliased white text: every channel above 230.
  int near_white(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb c = at(x, y);
        n += c[0] > 230 && c[1] > 230 && c[2] > 230;
      }
    }
    return n;
  }
  int count(int x0, int y0, int x1, int y1, Rgb colour) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x)
        n += at(x, y) == colour;
    }
    return n;
  }
  // The middle of the leftmost filled button of `colour` in the box: the first run of at least
  // 10 columns that each hold 8 or more of its pixels.
  std::optional<std::pair<int, int>> first_button(int x0, int y0, int x1, int y1,
                                                  Rgb colour) const {
    int from = -1;
    for (int x = x0; x <= x1; ++x) {
      const bool dense = x < x1 && count(x, y0, x + 1, y1, colour) >= 8;
      if (dense && from < 0) from = x;
      if (!dense && from >= 0) {
        if (x - from >= 10) return middle_of(from, y0, x, y1, colour);
        from = -1;
      }
    }
    return std::nullopt;
  }
  // The middle of the pixels of `colour` in the box; none when there are none.
  std::optional<std::pair<int, int>> middle_of(int x0, int y0, int x1, int y1, Rgb colour) const {
    long sx = 0, sy = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (at(x, y) == colour) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    }
    if (n == 0) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(sx / n), static_cast<int>(sy / n)};
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

host::HostStatus one_person(std::string level) {
  host::HostStatus status;
  status.device_name = "this computer";
  status.server_state = "disabled";
  status.sessions.push_back(
      host::SessionSummary{7, "Ann Example", std::move(level), "direct", false});
  return status;
}

class SessionBarXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zk::testsupport::XvfbOptions options;
    options.screen = std::to_string(screen_width()) + "x768x24";
    auto server = zk::testsupport::Xvfb::start(options);
    if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
    xvfb_.emplace(std::move(*server));
    auto client = zk::testsupport::XClient::connect(xvfb_->display());
    ASSERT_TRUE(client) << client.error().chained_text();
    client_.emplace(std::move(*client));
    // The root's own background, so what a window leaves uncovered is repainted magenta.
    const auto root =
        zk::testsupport::run_tool({"xsetroot", "-display", xvfb_->display(), "-solid", "#FF00FF"});
    ASSERT_EQ(root.status, 0) << root.err;
    control_.on("board", "null");
    control_.on("bar-bye", "{}");
    set_status(one_person("view"));
  }
  void TearDown() override {
    bar_.reset();
    for (auto* helper : {&compositor_, &window_manager_}) {
      if (!*helper) continue;
      ::kill((*helper)->pid(), SIGTERM);
      (*helper)->wait();
    }
  }

  virtual int screen_width() const { return 1024; }

  void set_status(const host::HostStatus& status) {
    const std::string text = *host::HostStatus::serialize(status);
    for (const char* word : {"bar", "bar-control", "bar-clipboard", "disconnect", "control-answer"})
      control_.on(word, text);
  }

  void start_bar(bool in_capture) {
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    if (in_capture) {
      ::setenv("ZORVIK_OVERLAY_IN_CAPTURE", "1", 1);
    } else {
      ::unsetenv("ZORVIK_OVERLAY_IN_CAPTURE");
    }
    bar_.emplace(std::vector<std::string>{ZORVIK_BINARY, "--session-bar",
                                          std::to_string(control_.port()), "--log-file",
                                          log_.string(), "--debug"});
    ::unsetenv("ZORVIK_OVERLAY_IN_CAPTURE");
    ASSERT_TRUE(bar_->started());
    auto window = client_->wait_for_window("zorvik-session-bar", 60s);
    ASSERT_TRUE(window) << window.error().chained_text() << "\n" << slurp(log_);
    window_ = *window;
  }

  Screen capture() {
    if (!capturer_) {
      auto backend = zk::media::open_x11_capture_backend(xvfb_->display().c_str());
      EXPECT_TRUE(backend) << backend.error().chained_text();
      if (!backend) return {};
      auto opened = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      EXPECT_TRUE(opened) << opened.error().chained_text();
      if (!opened) return {};
      capturer_.emplace(std::move(*opened));
    }
    auto frame = capturer_->next_frame(10ms);
    if (frame && *frame) return Screen{**frame};
    if (capturer_->last_picture()) return Screen{*capturer_->last_picture()};
    return {};
  }

  // The screen once `ready` holds of it, for up to 60 s.
  template <class Ready>
  Screen capture_until(Ready ready) {
    Screen screen;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    do {
      screen = capture();
      if (screen.frame.width > 0 && ready(screen)) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return screen;
  }

  // The bar window as the server has it now.
  zk::testsupport::XWindow bar_window() {
    auto window = client_->wait_for_window("zorvik-session-bar", 10s);
    return window ? *window : window_;
  }
  // The bar window once it has come to rest: the same place and size for half a second, for up
  // to 20 s.
  zk::testsupport::XWindow settled_bar_window() {
    zk::testsupport::XWindow last = bar_window();
    auto still_since = std::chrono::steady_clock::now();
    const auto deadline = still_since + 20s;
    for (;;) {
      std::this_thread::sleep_for(50ms);
      const zk::testsupport::XWindow now = bar_window();
      const auto at = std::chrono::steady_clock::now();
      if (now.x != last.x || now.y != last.y || now.width != last.width ||
          now.height != last.height)
        still_since = at;
      if (at - still_since >= 500ms || at > deadline) return now;
      last = now;
    }
  }

  void save(const Screen& screen, const std::string& name) {
    const char* folder = std::getenv("ZORVIK_TEST_SCREENSHOTS");
    if (folder == nullptr) return;
    auto png = zk::media::encode_png(screen.frame.width, screen.frame.height, screen.frame.pixels);
    if (!png) return;
    std::ofstream(fs::path(folder) / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
  }

  // Waits until the bar's log holds `text`, for up to 20 s.
  bool logged(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (slurp(log_).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // openbox on the test's display, once it has said that it manages the screen.
  void start_window_manager() {
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    window_manager_.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
    ASSERT_TRUE(window_manager_->started());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const auto check = zk::testsupport::run_tool(
          {"xprop", "-display", xvfb_->display(), "-root", "_NET_SUPPORTING_WM_CHECK"});
      if (check.out.find("window id") != std::string::npos) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "openbox did not start";
      std::this_thread::sleep_for(50ms);
    }
  }

  // Presses on the bar's empty left end, drags `dx` pixels across in steps as a hand does, and
  // lets go; then waits until the bar rests at the top again, and returns where it is.
  zk::testsupport::XWindow drag_across(int dx) {
    const auto w = bar_window();
    xdotool({"mousemove", std::to_string(w.x + 6), std::to_string(std::max(0, w.y + 15))});
    std::this_thread::sleep_for(200ms);
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(100ms);
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
      xdotool({"mousemove_relative", "--", std::to_string(dx / kSteps), "0"});
      std::this_thread::sleep_for(40ms);
    }
    std::this_thread::sleep_for(300ms);
    xdotool({"mouseup", "1"});
    EXPECT_TRUE(logged("session bar: dropped at")) << slurp(log_);
    // The snap back comes in the frame of the drop; on a loaded machine that frame may be late.
    return settled_bar_window();
  }

  // The compositor has taken its selection on the test's display, for up to 20 s.
  bool compositor_owned() {
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    auto check = connect_compositor_check();
    if (!check) return false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(*check)()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const auto ran = zk::testsupport::run_tool(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  std::optional<zk::testsupport::Xvfb> xvfb_;
  std::optional<zk::testsupport::XClient> client_;
  std::optional<zk::media::ScreenCapturer> capturer_;
  zk::testsupport::TempDir home_;
  fs::path log_ = home_.path() / "bar.log";
  ScriptedControl control_;
  std::optional<zk::testsupport::ChildProcess> bar_;
  std::optional<zk::testsupport::ChildProcess> compositor_;
  std::optional<zk::testsupport::ChildProcess> window_manager_;
  zk::testsupport::XWindow window_;
};

TEST_F(SessionBarXvfbTest, ShowsCentredAtTheTopAboveEverythingWithoutTakingTheKeys) {
  ASSERT_TRUE(client_->open_key_window(100, 500, 0x202020));
  start_bar(true);
  Screen screen = capture_until([&](const Screen& s) {
    const auto w = bar_window();
    return w.width > 100 && s.count(w.x, 0, w.x + w.width, w.height, kForest) > 200;
  });
  save(screen, "bar.png");
  const auto w = bar_window();
  // Centred across, hanging from the top.
  EXPECT_NEAR(w.x + w.width / 2.0, 512, 2) << w.x << " " << w.width;
  EXPECT_LE(w.y, 0);
  EXPECT_GT(w.width, 300);
  EXPECT_LT(w.height, 80);
  const int x0 = w.x, x1 = w.x + w.width, y1 = w.y + w.height;
  EXPECT_GT(screen.count(x0, 0, x1, y1, kForest), 1000);
  // The outline: mint down the bar's left edge, 2 pixels in.
  EXPECT_EQ(screen.at(x0 + 2, y1 / 2), kMint);
  EXPECT_GT(screen.count(x0, 0, x1, y1, kMint), 40);
  EXPECT_GT(screen.near_white(x0, 0, x1, y1), 100);
  EXPECT_GT(screen.count(x0, 0, x1, y1, kDanger), 100);

  const auto state = zk::testsupport::run_tool({"xprop", "-display", xvfb_->display(), "-id",
                                                std::to_string(w.id), "_NET_WM_STATE", "WM_CLASS"});
  EXPECT_NE(state.out.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("\"zorvik-session-bar\""), std::string::npos) << state.out;

  // Typing still reaches the window that had the focus.
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  xdotool({"key", "a", "b"});
  const auto keys = client_->key_events(4, 10s);
  EXPECT_EQ(keys.size(), 4U);

  // "Disconnect" clicked with XTest sends its request.
  const auto red = screen.middle_of(x0, 0, x1, y1, kDanger);
  ASSERT_TRUE(red);
  xdotool({"mousemove", std::to_string(red->first), std::to_string(red->second)});
  std::this_thread::sleep_for(300ms);
  xdotool({"click", "1"});
  EXPECT_TRUE(control_.wait_for("disconnect 7")) << slurp(log_);

  // Nobody left: the farewell, then the bar ends by itself with 0.
  set_status(host::HostStatus{});
  EXPECT_TRUE(control_.wait_for("bar-bye")) << slurp(log_);
  EXPECT_EQ(bar_->wait(), 0);
  bar_.reset();
  EXPECT_NE(slurp(log_).find("nobody is connected any more: the session bar ends"),
            std::string::npos);
}

TEST_F(SessionBarXvfbTest, TheScreenCaptureSeesBlackWhereTheBarIs) {
  start_bar(false);
  ASSERT_TRUE(control_.wait_for("bar", 3));
  Screen screen = capture_until([&](const Screen& s) {
    const auto w = bar_window();
    return w.width > 100 && s.count(w.x, 0, w.x + w.width, w.height, kBlack) > w.width * 10;
  });
  save(screen, "captured.png");
  const auto w = bar_window();
  EXPECT_EQ(screen.count(w.x, 0, w.x + w.width, w.height, kForest), 0);
  EXPECT_EQ(screen.count(w.x, 0, w.x + w.width, w.height, kMint), 0);
  EXPECT_EQ(screen.at(w.x - 3, 5), kMagenta);
}

TEST_F(SessionBarXvfbTest, UnderACompositorItsMarginsShowTheDesktop) {
  if (::access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "xcompmgr is not installed";
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  compositor_.emplace(std::vector<std::string>{"xcompmgr"});
  ASSERT_TRUE(compositor_->started());
  start_bar(true);
  Screen screen = capture_until([&](const Screen& s) {
    const auto w = bar_window();
    return w.width > 100 && s.count(w.x, 0, w.x + w.width, w.height, kForest) > 1000 &&
           s.at(w.x, w.height / 2) == s.at(w.x - 4, w.height / 2);
  });
  save(screen, "composited.png");
  const auto w = bar_window();
  // The compositor paints the desktop behind the window's cleared margins: they show what is
  // beside the window, not black.
  const Rgb desktop = screen.at(w.x - 4, 10);
  EXPECT_NE(desktop, kBlack);
  for (int y = 2; y < w.height - 14; y += 4) {
    EXPECT_EQ(screen.at(w.x, y), desktop) << y;
    EXPECT_EQ(screen.at(w.x + 1, y), desktop) << y;
    EXPECT_EQ(screen.at(w.x + w.width - 1, y), desktop) << y;
  }
  EXPECT_EQ(screen.at(w.x + w.width / 2, w.y + w.height - 1), desktop);
}

TEST_F(SessionBarXvfbTest, TheHostStoppingEndsTheBarWithoutAFarewell) {
  start_bar(true);
  ASSERT_TRUE(control_.wait_for("bar", 2));
  control_.on("bar", "not a status");
  EXPECT_EQ(bar_->wait(), 0);
  bar_.reset();
  EXPECT_EQ(control_.count("bar-bye"), 0U);
  EXPECT_NE(slurp(log_).find("the host does not answer: the session bar ends"), std::string::npos);
}

TEST_F(SessionBarXvfbTest, CtrlAltDSwitchesDrawingWhileSomeoneIsConnected) {
  // Drawing here shows only through a compositor.
  if (::access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "xcompmgr is not installed";
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  compositor_.emplace(std::vector<std::string>{"xcompmgr"});
  ASSERT_TRUE(compositor_->started());
  ASSERT_TRUE(compositor_owned());
  start_bar(true);
  ASSERT_TRUE(control_.wait_for("bar", 2));
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  xdotool({"key", "ctrl+alt+d"});
  EXPECT_TRUE(logged("drawing on (its keys)")) << slurp(log_);
  xdotool({"key", "ctrl+alt+d"});
  EXPECT_TRUE(logged("drawing off (its keys)")) << slurp(log_);
  EXPECT_EQ(slurp(log_).find("no keys for drawing"), std::string::npos);
}

TEST_F(SessionBarXvfbTest, WithoutACompositorCtrlAltDOnlySaysDrawingIsNotPossible) {
  start_bar(true);
  ASSERT_TRUE(control_.wait_for("bar", 2));
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  xdotool({"key", "ctrl+alt+d"});
  EXPECT_TRUE(logged("drawing over this screen is not possible here")) << slurp(log_);
  EXPECT_EQ(slurp(log_).find("drawing on (its keys)"), std::string::npos);
}

TEST_F(SessionBarXvfbTest, DrawingCoversTheMonitorWithAnOverrideRedirectOverlay) {
  if (::access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "xcompmgr is not installed";
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  compositor_.emplace(std::vector<std::string>{"xcompmgr"});
  ASSERT_TRUE(compositor_->started());
  ASSERT_TRUE(compositor_owned());
  start_bar(true);
  ASSERT_TRUE(control_.wait_for("bar", 2));
  xdotool({"key", "ctrl+alt+d"});
  ASSERT_TRUE(logged("drawing on (its keys)")) << slurp(log_);
  auto overlay = client_->wait_for_window("zorvik-drawing", 60s);
  ASSERT_TRUE(overlay) << overlay.error().chained_text() << "\n" << slurp(log_);
  // One physical pixel above the monitor and as large as it.
  EXPECT_EQ(overlay->x, 0);
  EXPECT_EQ(overlay->y, -1);
  EXPECT_EQ(overlay->width, screen_width());
  EXPECT_EQ(overlay->height, 768);
  const auto info = zk::testsupport::run_tool(
      {"xwininfo", "-display", xvfb_->display(), "-id", std::to_string(overlay->id)});
  EXPECT_NE(info.out.find("Override Redirect State: yes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Depth: 32"), std::string::npos) << info.out;
  // A drag on it draws: the mark goes to the host as the person here's. The toolkit reads the
  // pointer where it is when a frame starts, so the drag waits until the overlay draws.
  ASSERT_TRUE(logged("\"Zorvik drawing 0\" drew its first frame")) << slurp(log_);
  auto drawn = [&] {
    for (const auto& line : control_.lines()) {
      if (line.starts_with("annotate {\"Mark\"")) return true;
    }
    return false;
  };
  // A machine loaded enough to draw fewer frames than the drag has steps can lose the drag in
  // the toolkit's frames (the overlay is another process, its frames unseen here): it is drawn
  // again then, and the test says so.
  for (int attempt = 1; attempt <= 3 && !drawn(); ++attempt) {
    if (attempt > 1) std::cerr << "the drag drew nothing at attempt " << attempt - 1 << "\n";
    xdotool({"mousemove", "300", "300"});
    std::this_thread::sleep_for(200ms);
    xdotool({"mousedown", "1"});
    // At a hand's pace: a few frames between the steps.
    for (int x = 320; x <= 500; x += 20) {
      std::this_thread::sleep_for(100ms);
      xdotool({"mousemove", std::to_string(x), std::to_string(300 + (x - 300) / 2)});
    }
    std::this_thread::sleep_for(100ms);
    xdotool({"mouseup", "1"});
    const auto drawn_deadline = std::chrono::steady_clock::now() + 20s;
    while (!drawn() && std::chrono::steady_clock::now() < drawn_deadline)
      std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(drawn()) << slurp(log_) << [&] {
    std::string all;
    for (const auto& line : control_.lines())
      all += line.substr(0, 80) + "\n";
    return all;
  }();
  // The overlay holds the keyboard while drawing: Escape ends it.
  xdotool({"key", "Escape"});
  EXPECT_TRUE(logged("drawing over this screen off")) << slurp(log_);
  // Drawing off and the host's board empty: the overlay goes.
  control_.on("board", R"({"marks":[],"seq":9})");
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (client_->wait_for_window("zorvik-drawing", 100ms) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(client_->wait_for_window("zorvik-drawing", 100ms));
}

TEST_F(SessionBarXvfbTest, UnderACompositorABoardMarkShowsWhereItWasDrawnAndNothingElse) {
  if (::access("/usr/bin/xcompmgr", X_OK) != 0) GTEST_SKIP() << "xcompmgr is not installed";
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  compositor_.emplace(std::vector<std::string>{"xcompmgr"});
  ASSERT_TRUE(compositor_->started());
  ASSERT_TRUE(compositor_owned());
  zk::client::annotate::Board board;
  zk::proto::Mark line;
  line.id = 5;
  line.author = "Ann";
  line.tool = zk::proto::MarkTool::Line;
  line.color = {255, 0, 0, 255};
  line.width = 0.02F;
  line.points = {{0.25F, 0.5F}, {0.75F, 0.5F}};
  ASSERT_TRUE(board.apply(zk::proto::Annotate{line}));
  control_.on("board", zk::base::to_json(board).value());
  constexpr Rgb kRed{255, 0, 0};
  const int mid = screen_width() / 2;
  start_bar(true);
  // The overlay sits one pixel above the monitor: the line's middle is at 768 / 2 - 1.
  Screen screen = capture_until([&](const Screen& s) { return s.at(mid, 383) == kRed; });
  save(screen, "overlay-mark.png");
  EXPECT_EQ(screen.at(mid, 383), kRed);
  EXPECT_EQ(screen.at(screen_width() * 3 / 8, 383), kRed);
  // Elsewhere the see-through overlay shows the desktop as the compositor paints it (its own
  // grey tile over a root without a picture), one colour and not black.
  const Rgb desktop = screen.at(mid, 383 - 40);
  EXPECT_NE(desktop, kBlack);
  EXPECT_NE(desktop, kRed);
  EXPECT_EQ(screen.at(mid, 700), desktop);
  EXPECT_EQ(screen.at(screen_width() / 8, 383), desktop);
  EXPECT_EQ(screen.at(screen_width() * 7 / 8, 383), desktop);
  auto overlay = client_->wait_for_window("zorvik-drawing", 60s);
  ASSERT_TRUE(overlay) << overlay.error().chained_text();
  const auto info = zk::testsupport::run_tool(
      {"xwininfo", "-display", xvfb_->display(), "-id", std::to_string(overlay->id)});
  EXPECT_NE(info.out.find("Override Redirect State: yes"), std::string::npos) << info.out;
}

// Without a compositor an overlay shows only its marks' pixels; one that another window comes
// above is raised again, whoever mapped or raised that window, and always below the bar's own.
TEST_F(SessionBarXvfbTest, AnOverlayIsCutToItsMarksAndStaysAboveWindowsThatComeUp) {
  zk::client::annotate::Board board;
  zk::proto::Mark line;
  line.id = 5;
  line.author = "Ann";
  line.tool = zk::proto::MarkTool::Line;
  line.color = {255, 0, 0, 255};
  line.width = 0.02F;
  line.points = {{0.25F, 0.5F}, {0.75F, 0.5F}};
  ASSERT_TRUE(board.apply(zk::proto::Annotate{line}));
  control_.on("board", zk::base::to_json(board).value());
  constexpr Rgb kRed{255, 0, 0};
  const int mid = screen_width() / 2;
  start_bar(true);
  Screen screen = capture_until([&](const Screen& s) { return s.at(mid, 383) == kRed; });
  EXPECT_EQ(screen.at(mid, 383), kRed);
  // The root's magenta everywhere else, where a see-through window would show black.
  EXPECT_EQ(screen.at(mid, 383 - 40), kMagenta);
  EXPECT_EQ(screen.at(mid, 700), kMagenta);
  EXPECT_EQ(screen.at(screen_width() / 8, 383), kMagenta);
  auto overlay = client_->wait_for_window("zorvik-drawing", 60s);
  ASSERT_TRUE(overlay) << overlay.error().chained_text();
  // The bar on top, the overlay right below it.
  const auto in_order = [&] {
    const auto order = client_->stacking();
    return order && order->size() >= 2 && order->back() == window_.id &&
           (*order)[order->size() - 2] == overlay->id;
  };
  const auto settles = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!in_order() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return in_order();
  };
  ASSERT_TRUE(settles());
  // Mapped above both, a window ends below the overlay, and the bar above it again.
  ASSERT_TRUE(client_->open_click_window(100, 100, 200, 200, 0x2050D0));
  EXPECT_TRUE(settles());
  // The overlay raised above the bar by another program ends below it again.
  xdotool({"search", "--name", "Zorvik drawing 0", "windowraise"});
  EXPECT_TRUE(settles());
  EXPECT_TRUE(client_->input_rectangles(overlay->id).value().empty());

  // The last mark erased, the overlay goes; a new mark brings a new one, which lets the pointer
  // through as the first did.
  control_.on("board", R"({"marks":[],"seq":9})");
  const auto gone = std::chrono::steady_clock::now() + 60s;
  while (client_->wait_for_window("zorvik-drawing", 100ms) &&
         std::chrono::steady_clock::now() < gone)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(client_->wait_for_window("zorvik-drawing", 100ms));
  std::string back = zk::base::to_json(board).value();
  const auto seq = back.find("\"seq\":1");
  ASSERT_NE(seq, std::string::npos) << back;
  back.replace(seq, 7, "\"seq\":10");
  control_.on("board", back);
  auto second = client_->wait_for_window("zorvik-drawing", 60s);
  ASSERT_TRUE(second) << second.error().chained_text();
  EXPECT_NE(second->id, overlay->id);
  const auto through = std::chrono::steady_clock::now() + 20s;
  while (!client_->input_rectangles(second->id).value().empty() &&
         std::chrono::steady_clock::now() < through)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(client_->input_rectangles(second->id).value().empty())
      << "the new overlay takes the pointer";
}

TEST_F(SessionBarXvfbTest, KeysAnotherProgramHoldsAreLoggedAndTheBarStillShows) {
  auto d = client_->keycode_of(0x64);  // XK_d
  ASSERT_TRUE(d && *d != 0);
  // Control + Mod1, as a desktop's own shortcut would hold it.
  ASSERT_TRUE(client_->grab_key(*d, (1U << 2) | (1U << 3)));
  start_bar(true);
  EXPECT_TRUE(
      logged("no keys for drawing (Ctrl + Alt + D is taken?): another program holds these "
             "keys (BadAccess)"))
      << slurp(log_);
  Screen screen = capture_until([&](const Screen& s) {
    const auto w = bar_window();
    return w.width > 100 && s.count(w.x, 0, w.x + w.width, w.height, kForest) > 1000;
  });
  const auto w = bar_window();
  EXPECT_GT(screen.count(w.x, 0, w.x + w.width, w.height, kForest), 1000);
  // The keys stay the other program's.
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  xdotool({"key", "ctrl+alt+d"});
  EXPECT_FALSE(client_->key_events(1, 5s).empty());
  EXPECT_EQ(slurp(log_).find("(its keys)"), std::string::npos);
}

// Dragged 300 pixels across, the bar goes back to the top edge with its middle where it was
// dropped, and keeps that place when it grows for a second person.
class SessionBarDragTest : public SessionBarXvfbTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Wide enough for two people's bar.
  int screen_width() const override { return 1920; }
};

TEST_P(SessionBarDragTest, ADropKeepsItsPlaceAcrossAtTheTop) {
  const bool window_manager = GetParam();
  if (window_manager) {
    if (::access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    start_window_manager();
  }
  start_bar(true);
  const int middle = screen_width() / 2;
  capture_until([&](const Screen& s) {
    const auto w = bar_window();
    return w.width > 100 && std::abs(w.x + w.width / 2 - middle) <= 2 &&
           s.count(w.x, 0, w.x + w.width, w.height, kForest) > 1000;
  });
  const auto before = bar_window();
  ASSERT_NEAR(before.x + before.width / 2.0, middle, 2);
  // Short of the edge: with two people and the drawing tools the bar is over 1200 points wide.
  constexpr int kAcross = 200;
  const auto after = drag_across(kAcross);
  SCOPED_TRACE(::testing::Message() << "before " << before.x << "+" << before.width << ", after "
                                    << after.x << "+" << after.width);
  // Where it was dropped, with room to spare on both sides.
  const double dropped = middle + kAcross;
  ASSERT_LT(dropped + before.width / 2.0, screen_width());
  EXPECT_NEAR(after.x + after.width / 2.0, dropped, 3) << slurp(log_);
  EXPECT_LE(after.y, 0);
  EXPECT_EQ(after.width, before.width);

  // A second person makes the bar wider; its middle stays where it was dropped.
  host::HostStatus two = one_person("view");
  two.sessions.push_back(host::SessionSummary{8, "Bo Second", "view", "direct", false});
  set_status(two);
  zk::testsupport::XWindow wider;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    std::this_thread::sleep_for(50ms);
    wider = bar_window();
  } while (wider.width <= after.width + 50 && std::chrono::steady_clock::now() < deadline);
  ASSERT_GT(wider.width, after.width + 50);
  wider = settled_bar_window();
  ASSERT_LT(dropped + wider.width / 2.0, screen_width());
  EXPECT_NEAR(wider.x + wider.width / 2.0, dropped, 3);
  EXPECT_LE(wider.y, 0);

  // The press that began the drag is over: the next click is a click.
  const Screen screen = capture_until([&](const Screen& s) {
    return s.count(wider.x, 0, wider.x + wider.width, wider.y + wider.height, kDanger) > 100;
  });
  const auto red =
      screen.first_button(wider.x, 0, wider.x + wider.width, wider.y + wider.height, kDanger);
  ASSERT_TRUE(red);
  xdotool({"mousemove", std::to_string(red->first), std::to_string(red->second)});
  std::this_thread::sleep_for(300ms);
  xdotool({"click", "1"});
  EXPECT_TRUE(control_.wait_for("disconnect 7")) << slurp(log_);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWindowManager, SessionBarDragTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& run) {
                           return run.param ? "Openbox" : "NoWindowManager";
                         });

}  // namespace
}  // namespace zorvik::gui::session_bar
