// A whole host session with real parts: the host's direct listener on loopback, the password
// handshake and the secure channel, X11 capture of an Xvfb screen, OpenH264, and XTest input.
// The controller is a small peer of this test: it decodes every frame with the viewer's
// decoder, acknowledges it, and checks the picture against what was painted.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/thread_pool.hpp>

#include "../../../net/tests/async_runner.hpp"
#include "loopback_controller.hpp"
#include "session_harness.hpp"
#include "zk/client/client_env.hpp"
#include "zk/client/client_session.hpp"
#include "zk/media/openh264_decoder.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/host/session/session_seams.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using zk::proto::Key;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
constexpr std::array<std::uint32_t, 4> kQuadrants{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// X keycodes of the keys typed (evdev codes + 8).
constexpr std::uint8_t kKeycodeA = 38;
constexpr std::uint8_t kKeycodeShift = 50;

// 10 log10(255^2 / MSE) over the colour channels of two RGBA pictures.
double psnr(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& expected) {
  double squared = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = double(pixels[i + c]) - double(expected[i + c]);
      squared += d * d;
      ++count;
    }
  }
  if (squared == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

std::vector<std::uint8_t> quadrant_picture() {
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::uint32_t rgb = kQuadrants[(y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
      std::uint8_t* p = &px[(std::size_t{y} * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
      p[3] = 255;
    }
  }
  return px;
}

// Where the pointer is once it reached `want`, or after 10 s; {-1, -1} when it cannot be asked.
std::pair<std::int16_t, std::int16_t> pointer_once_at(zk::testsupport::XClient& painter,
                                                      std::pair<std::int16_t, std::int16_t> want) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto at = painter.pointer_position();
    if (!at) return {-1, -1};
    if (*at == want || std::chrono::steady_clock::now() >= deadline) return *at;
    std::this_thread::sleep_for(5ms);  // the next look at the pointer
  }
}

// A host sharing the test's Xvfb screen, taking direct connections on loopback.
SessionSeams x11_seams(const std::string& display) {
  SessionSeams seams = system_session_seams(display);
  // This machine's seat says nothing about the test's display.
  seams.console_user_signed_in = [] { return true; };
  return seams;
}

TEST(SessionOnX11, AControllerOverLoopbackSeesTheScreenAndItsInputReachesIt) {
  zk::testsupport::LogCapture log{zk::log::Filter(zk::log::Level::Debug)};
  struct DumpOnFailure {
    zk::testsupport::LogCapture& log;
    ~DumpOnFailure() {
      if (!::testing::Test::HasFailure()) return;
      for (const auto& line : log.lines())
        std::fprintf(stderr, "%s\n", line.c_str());
    }
  } dump{log};
  auto xvfb = zk::testsupport::Xvfb::start();
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start: " << xvfb.error().chained_text();
  auto painter = zk::testsupport::XClient::connect(xvfb->display());
  ASSERT_TRUE(painter) << painter.error().chained_text();
  ASSERT_TRUE(painter->fill_quadrants(kWidth, kHeight, kQuadrants));
  // The program the person types into, in the white corner.
  ASSERT_TRUE(painter->open_key_window(kWidth - 20, kHeight - 20, 0xFFFFFF));

  LoopbackSession session(x11_seams(xvfb->display()));
  ASSERT_TRUE(session.controller);
  const std::shared_ptr<Host>& host = session.host;
  const std::string password = session.password;
  auto send = [&](zk::proto::ControllerToHost m) { session.send(std::move(m)); };
  auto& controller = session.controller;
  auto& controller_runner = session.controller_runner;
  auto& events = *session.events;
  Controller& c = *controller;

  // The host record first, then this computer's platform and clipboard, then file access.
  ASSERT_TRUE(c.wait([&] { return c.messages_.size() >= 3 || c.ended_; }));
  {
    std::lock_guard lock(c.mutex_);
    ASSERT_TRUE(is<tc::HostInfo>(c.messages_[0]));
    const auto& info = std::get<tc::HostInfo>(c.messages_[0]);
    ASSERT_EQ(info.displays.size(), 1u);
    EXPECT_EQ(info.displays[0].width, kWidth);
    EXPECT_EQ(info.displays[0].height, kHeight);
    EXPECT_EQ(std::get<tc::ClipboardInfo>(c.messages_[1]).platform, "linux");
    EXPECT_TRUE(is<tc::FileAccess>(c.messages_[2]));
  }

  // The first frame is a keyframe of the painted screen.
  ASSERT_TRUE(c.wait([&] { return !c.frames_.empty() || c.ended_; }));
  {
    std::lock_guard lock(c.mutex_);
    ASSERT_FALSE(c.frames_.empty()) << c.ended_.value_or("");
    EXPECT_EQ(c.frames_[0].number, 1u);
    EXPECT_TRUE(c.frames_[0].keyframe);
    EXPECT_TRUE(c.frames_[0].decoded);
    ASSERT_TRUE(c.picture_);
    EXPECT_EQ(c.picture_->width, kWidth);
    EXPECT_EQ(c.picture_->height, kHeight);
    EXPECT_GT(psnr(c.picture_->pixels, quadrant_picture()), 30.0);
  }

  // Each repaint shows up in the frames that follow, numbered on; acknowledged, they keep
  // coming.
  const std::array<std::uint32_t, 3> colours{0xFFFF00, 0xFF00FF, 0x00FFFF};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::uint32_t rgb = colours[i];
    ASSERT_TRUE(painter->fill(100, 100, 300, 200, rgb));
    EXPECT_TRUE(c.wait([&] {
      if (!c.picture_) return false;
      const std::uint8_t* p = &c.picture_->pixels[(std::size_t{200} * kWidth + 250) * 4];
      auto near = [](std::uint8_t got, std::uint32_t want) {
        return std::abs(int(got) - int(want & 0xFF)) < 40;
      };
      return near(p[0], rgb >> 16) && near(p[1], rgb >> 8) && near(p[2], rgb);
    })) << "repaint "
        << i << " never arrived";
  }
  {
    std::lock_guard lock(c.mutex_);
    ASSERT_GE(c.frames_.size(), 4u);
    for (std::size_t i = 0; i < c.frames_.size(); ++i) {
      EXPECT_EQ(c.frames_[i].number, i + 1);
      EXPECT_EQ(c.frames_[i].width, kWidth);
      EXPECT_EQ(c.frames_[i].height, kHeight);
      EXPECT_TRUE(c.frames_[i].decoded) << i;
    }
  }

  // A keyframe on request.
  std::size_t before;
  {
    std::lock_guard lock(c.mutex_);
    before = c.frames_.size();
  }
  send(th::RequestKeyframe{});
  ASSERT_TRUE(painter->fill(500, 500, 50, 50, 0x00FFFF));  // something new to send
  EXPECT_TRUE(c.wait([&] {
    for (std::size_t i = before; i < c.frames_.size(); ++i)
      if (c.frames_[i].keyframe) return true;
    return false;
  })) << "no keyframe after the request";

  // Control comes by itself 600 ms after the start; then the pointer and keys reach the screen.
  ASSERT_TRUE(c.wait([&] {
    for (const auto& m : c.messages_)
      if (is<tc::Access>(m)) return true;
    return false;
  }));
  send(th::PointerMove{0.25f, 0.75f});
  EXPECT_EQ(pointer_once_at(*painter, {480, 810}),
            (std::pair<std::int16_t, std::int16_t>{480, 810}));

  send(th::KeyEvent{Key::A, true});
  send(th::KeyEvent{Key::A, false});
  send(th::KeyEvent{Key::Shift, true});
  auto keys = painter->key_events(3, 10s);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], (std::pair<std::uint8_t, bool>{kKeycodeA, true}));
  EXPECT_EQ(keys[1], (std::pair<std::uint8_t, bool>{kKeycodeA, false}));
  EXPECT_EQ(keys[2], (std::pair<std::uint8_t, bool>{kKeycodeShift, true}));

  // The controller leaves with Shift held: the host lets go of it, ends the session and, as it
  // came in with the one-time password, makes a new one.
  controller_runner.run([](Controller* ctl) -> asio::awaitable<int> {
    co_await ctl->shutdown();
    co_return 0;
  }(controller.get()));
  keys = painter->key_events(4, 10s);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[3], (std::pair<std::uint8_t, bool>{kKeycodeShift, false}));
  auto shift = painter->key_down(kKeycodeShift);
  ASSERT_TRUE(shift);
  EXPECT_FALSE(*shift);
  const auto end_deadline = std::chrono::steady_clock::now() + 20s;
  // The session leaves the host state first, then the password is replaced.
  while ((!host->status().sessions.empty() || host->status().otp == password) &&
         std::chrono::steady_clock::now() < end_deadline)
    events.pop_wait_for(20ms);
  EXPECT_TRUE(host->status().sessions.empty());
  EXPECT_NE(host->status().otp, password);
}

// The program's own controller side, without a window: the session handle with the
// application's environment, decoding on its own thread.
TEST(SessionOnX11, TheViewersSessionShowsTheScreenAndARepaintAndMovesThePointer) {
  auto xvfb = zk::testsupport::Xvfb::start();
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start: " << xvfb.error().chained_text();
  auto painter = zk::testsupport::XClient::connect(xvfb->display());
  ASSERT_TRUE(painter) << painter.error().chained_text();
  ASSERT_TRUE(painter->fill_quadrants(kWidth, kHeight, kQuadrants));
  LoopbackHost shared_screen(x11_seams(xvfb->display()));
  ASSERT_TRUE(shared_screen.listening()) << "the listener did not start";
  zk::net::testing::AsyncRunner controller_runner{2};

  zk::client::Identity identity = controller_identity();
  zk::client::ClientSession session = zk::client::start_client_session_with_env(
      controller_runner.executor(),
      zk::client::routes::Direct{"127.0.0.1:" + std::to_string(shared_screen.port),
                                 shared_screen.password},
      std::move(identity), [] {});
  zk::client::SessionShared& shared = *session.shared;
  std::vector<zk::client::ViewerEvent> seen;
  // Takes the session's events as the window would, until `done` holds (bounded, real time).
  auto until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      for (auto& event : shared.take_events())
        seen.push_back(std::move(event));
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  };
  auto ended = [&] {
    for (const auto& e : seen)
      if (std::holds_alternative<zk::client::events::Ended>(e)) return true;
    return false;
  };
  // Whatever happens below, both sides of the session have ended before the host goes.
  EndClientFirst end_first{session, [&] { return until(ended); }, shared_screen};

  ASSERT_TRUE(until([&] {
    return !seen.empty() && std::holds_alternative<zk::client::events::Connected>(seen.front());
  })) << "not connected";
  EXPECT_EQ(std::get<zk::client::events::Connected>(seen.front()).version_mismatch, std::nullopt);

  // The first picture is the painted screen.
  std::optional<zk::client::Picture> first;
  ASSERT_TRUE(until([&] { return (first = shared.last_picture.get()).has_value() || ended(); }));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame, 1u);
  ASSERT_EQ(first->width, kWidth);
  ASSERT_EQ(first->height, kHeight);
  EXPECT_GT(psnr(*first->pixels, quadrant_picture()), 30.0);

  // A repaint shows in a later picture.
  ASSERT_TRUE(painter->fill(100, 100, 300, 200, 0xFFFF00));
  EXPECT_TRUE(until([&] {
    auto picture = shared.last_picture.get();
    if (!picture || picture->width != kWidth) return false;
    const std::uint8_t* p = &(*picture->pixels)[(std::size_t{200} * kWidth + 250) * 4];
    return p[0] > 215 && p[1] > 215 && p[2] < 40;
  })) << "the repaint never showed";

  // Control comes by itself; then the pointer reaches the screen.
  ASSERT_TRUE(until([&] {
    for (const auto& e : seen) {
      const auto* access = std::get_if<zk::client::events::AccessChanged>(&e);
      if (access && access->level != zk::proto::AccessLevel::View) return true;
    }
    return ended();
  }));
  session.send(th::PointerMove{0.25F, 0.75F});
  EXPECT_EQ(pointer_once_at(*painter, {480, 810}),
            (std::pair<std::int16_t, std::int16_t>{480, 810}));

  session.stop->notify();
  ASSERT_TRUE(until(ended));
  EXPECT_EQ(std::get<zk::client::events::Ended>(seen.back()).reason, std::nullopt);
  EXPECT_GE(shared.frames_decoded.load(), 2u);
  EXPECT_EQ(shared.decode_errors.load(), 0u);
  EXPECT_EQ(shared.input_queued.load(), 1u);
}

}  // namespace
}  // namespace zorvik::host::session::testing
