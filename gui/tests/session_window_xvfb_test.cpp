// A session window as a person uses it: a host shares Xvfb A on loopback, and
// `zorvik --connect 127.0.0.1:P` runs on Xvfb B. The window asks for the password, takes it from
// the keyboard, shows A's screen (read back with the program's own capture of B), sends a click
// to the point under the pointer, and ends the session when the window manager closes it.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include <xcb/xproto.h>

#include "session_on_xvfb.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/session/session_seams.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace zorvik::gui::xvfb_testing;

constexpr std::array<std::uint32_t, 4> kQuadrants{0xD03020, 0x20B040, 0x2050D0, 0xE0C020};

TEST_F(SessionWindowOnXvfb, AsksThePasswordShowsTheScreenClicksAndEndsWhenClosed) {
  zk::testsupport::LogCapture host_log;
  ASSERT_TRUE(xa_->fill_quadrants(1920, 1080, kQuadrants));
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  std::optional<zk::testsupport::ChildProcess> zorvik;
  const auto window = connect(sharing, zorvik);
  ASSERT_NE(window.id, 0U);
  const std::string id = std::to_string(window.id);
  const fs::path& log = log_;

  // 1920 x 1080 fitted into the window's 1280 x 800: scale 2/3, 1280 x 720, 40 points down.
  const int x0 = window.x, y0 = window.y + (window.height - 720) / 2;
  const std::array<std::pair<int, int>, 4> centres{
      {{x0 + 320, y0 + 180}, {x0 + 960, y0 + 180}, {x0 + 320, y0 + 540}, {x0 + 960, y0 + 540}}};
  std::array<Rgb, 4> seen{};
  const bool shown = eventually([&] {
    auto frame = capture_b();
    if (!frame) return false;
    bool all = true;
    for (std::size_t q = 0; q < 4; ++q) {
      seen[q] = mean(*frame, centres[q].first - 40, centres[q].second - 40, 80, 80);
      all = all && near(seen[q], kQuadrants[q], 6);
    }
    return all;
  });
  for (std::size_t q = 0; q < 4; ++q) {
    EXPECT_TRUE(near(seen[q], kQuadrants[q], 6))
        << "quadrant " << q << ": " << seen[q][0] << "," << seen[q][1] << "," << seen[q][2];
  }
  ASSERT_TRUE(shown) << slurp(log);

  // A click at (960, 540) of the picture lands at (1440, 810) of A.
  EXPECT_EQ(
      xdotool({"mousemove", "--sync", std::to_string(x0 + 960), std::to_string(y0 + 540)}).status,
      0);
  EXPECT_EQ(xdotool({"click", "1"}).status, 0);
  std::pair<std::int16_t, std::int16_t> at{};
  EXPECT_TRUE(eventually([&] {
    auto p = xa_->pointer_position();
    if (p) at = *p;
    return p && std::abs(p->first - 1440) <= 2 && std::abs(p->second - 810) <= 2;
  })) << at.first
      << "," << at.second << "\n"
      << slurp(log);

  const auto name = xdotool({"getwindowname", id});
  EXPECT_EQ(name.out, "test-pc — Zorvik\n");

  // The window manager closes it: the session ends at the host.
  close_all(window, sharing, *zorvik);
  EXPECT_NE(slurp(log).find("session window 1: the window system asked to close it"),
            std::string::npos);
  // The password was typed once and right: the host counted no attempt against it.
  EXPECT_TRUE(host_log.matching("wrong password").empty());
}

// The mean squared difference per channel of `b`'s w x h region at (bx, by) from `a`'s at (0, 0),
// every `step`th pixel in each direction.
double mean_squared(const zk::media::CapturedFrame& a, const zk::media::CapturedFrame& b, int bx,
                    int by, int w, int h, int step) {
  double sum = 0;
  long n = 0;
  for (int y = 0; y < h; y += step) {
    for (int x = 0; x < w; x += step) {
      const std::uint8_t* p = &a.pixels[(static_cast<std::size_t>(y) * a.width + x) * 4];
      const std::uint8_t* q =
          &b.pixels[(static_cast<std::size_t>(by + y) * b.width + (bx + x)) * 4];
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(p[c]) - q[c];
        sum += d * d;
      }
      n += 3;
    }
  }
  return sum / static_cast<double>(n);
}

// Where on B, near (x, y), A's whole w x h screen is shown unscaled, and how well: the PSNR in
// dB of the best placement. Only whole-pixel placements are tried, so a scaled picture scores
// low wherever it is.
std::pair<double, std::pair<int, int>> best_placement(const zk::media::CapturedFrame& a,
                                                      const zk::media::CapturedFrame& b, int x,
                                                      int y, int w, int h) {
  double best = std::numeric_limits<double>::max();
  std::pair<int, int> at{x, y};
  for (int dy = 0; dy <= 80; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const int bx = x + dx, by = y + dy;
      if (bx < 0 || by < 0 || bx + w > static_cast<int>(b.width) ||
          by + h > static_cast<int>(b.height))
        continue;
      const double mse = mean_squared(a, b, bx, by, w, h, 7);
      if (mse < best) {
        best = mse;
        at = {bx, by};
      }
    }
  }
  const double mse = std::max(mean_squared(a, b, at.first, at.second, w, h, 1), 1e-3);
  return {10.0 * std::log10(255.0 * 255.0 / mse), at};
}

class SessionWindowAt720 : public SessionWindowOnXvfb {
 protected:
  const char* a_screen() const override { return "1280x720x24"; }
};

TEST_F(SessionWindowAt720, ShowsTheScreenUnscaledAndPassesTypingAndAltTabOverThePicture) {
  // Squares of 20 points in colours of a fixed pseudo-random run: a misplaced or scaled picture
  // differs from it everywhere.
  std::uint32_t seed = 12345;
  for (int y = 0; y < 720; y += 20) {
    for (int x = 0; x < 1280; x += 20) {
      seed = seed * 1664525U + 1013904223U;
      ASSERT_TRUE(
          xa_->fill(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 20, 20, seed >> 8));
    }
  }
  const auto keys_of = [](zk::testsupport::XClient& x, std::initializer_list<std::uint32_t> syms) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t sym : syms) {
      auto code = x.keycode_of(sym);
      EXPECT_TRUE(code && *code != 0) << sym;
      out.push_back(code ? *code : 0);
    }
    return out;
  };
  // h, e, l, o, Alt_L, Tab.
  const std::vector<std::uint8_t> on_a = keys_of(*xa_, {0x68, 0x65, 0x6c, 0x6f, 0xffe9, 0xff09});
  const std::vector<std::uint8_t> on_b = keys_of(*xb_, {0xff09});
  auto reference = capture_a();
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->width, 1280U);

  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  std::optional<zk::testsupport::ChildProcess> zorvik;
  const zk::testsupport::XWindow window = connect(sharing, zorvik);
  ASSERT_NE(window.id, 0U);

  // 1280 x 720 fits the window's picture area as it is: shown 1:1, its pixels as A has them.
  double psnr = 0;
  std::pair<int, int> at{};
  const bool sharp = eventually([&] {
    auto frame = capture_b();
    if (!frame) return false;
    std::tie(psnr, at) = best_placement(*reference, *frame, window.x, window.y, 1280, 720);
    return psnr > 30.0;
  });
  EXPECT_TRUE(sharp) << "PSNR " << psnr << " dB at " << at.first << "," << at.second << "\n"
                     << slurp(log_);

  // A program on A has the keyboard; the pointer rests on the picture on B.
  ASSERT_TRUE(xa_->open_key_window(1200, 690, 0x808080));
  EXPECT_EQ(xdotool({"mousemove", "--sync", std::to_string(at.first + 640),
                     std::to_string(at.second + 360)})
                .status,
            0);
  ASSERT_TRUE(eventually([&] { return capturing(slurp(log_)) == true; })) << slurp(log_);

  // Typed text arrives as A's keys, in order.
  EXPECT_EQ(xdotool({"type", "--delay", "40", "hello"}).status, 0);
  const std::vector<std::pair<std::uint8_t, bool>> typed{
      {on_a[0], true},  {on_a[0], false}, {on_a[1], true},  {on_a[1], false}, {on_a[2], true},
      {on_a[2], false}, {on_a[2], true},  {on_a[2], false}, {on_a[3], true},  {on_a[3], false}};
  EXPECT_EQ(xa_->key_events(typed.size(), 15s), typed) << slurp(log_);

  // A window manager on B holds Alt+Tab. Over the picture it goes to A.
  auto grabber = zk::testsupport::XClient::connect(b_->display());
  ASSERT_TRUE(grabber);
  ASSERT_TRUE(grabber->grab_key(on_b[0], XCB_MOD_MASK_1));
  EXPECT_EQ(xdotool({"key", "alt+Tab"}).status, 0);
  std::vector<std::pair<std::uint8_t, bool>> with_alt_tab = typed;
  with_alt_tab.insert(with_alt_tab.end(),
                      {{on_a[4], true}, {on_a[5], true}, {on_a[5], false}, {on_a[4], false}});
  EXPECT_EQ(xa_->key_events(with_alt_tab.size(), 15s), with_alt_tab) << slurp(log_);
  EXPECT_TRUE(grabber->key_events(1, 1s).empty());

  // Beside the window it is the window manager's, and A gets nothing.
  EXPECT_EQ(xdotool({"mousemove", "--sync", "1700", "1000"}).status, 0);
  ASSERT_TRUE(eventually([&] { return capturing(slurp(log_)) == false; })) << slurp(log_);
  EXPECT_EQ(xdotool({"key", "alt+Tab"}).status, 0);
  const auto grabbed = grabber->key_events(1, 15s);
  ASSERT_FALSE(grabbed.empty());
  EXPECT_EQ(grabbed[0], (std::pair<std::uint8_t, bool>{on_b[0], true}));
  EXPECT_EQ(xa_->key_events(with_alt_tab.size() + 1, 1s), with_alt_tab);

  close_all(window, sharing, *zorvik);
}

TEST(ConnectOption, AnUnknownTargetIsExplainedAndNoSessionStarts) {
  zk::testsupport::TempDir home;
  // Without a display the support window cannot open either, so the program ends at once.
  const auto run = zk::testsupport::run_tool(
      {"env", "-u", "DISPLAY", "HOME=" + home.path().string(), ZORVIK_BINARY, "--connect",
       "not a computer", "--log-file", (home.path() / "zorvik.log").string()},
      60s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("Enter the ID shown on the other computer (like 22A 44B 32X 60Z), or "
                         "its address and port on this network (like 192.168.1.20:21420).\n"),
            0U)
      << run.err;
  EXPECT_NE(run.err.find("no display to open the window on"), std::string::npos) << run.err;
  EXPECT_EQ(slurp(home.path() / "zorvik.log").find("session window"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::gui::viewer
