#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../x11/x11_connection.hpp"
#include "../x11/x11_displays.hpp"
#include "../x11/x11_image.hpp"
#include "../x11/x11_shm_duplication.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zk::media {
namespace {

using std::chrono::milliseconds;
using testsupport::XClient;
using testsupport::Xvfb;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::array<std::uint32_t, 4> kQuadrants = {0xff0000, 0x00ff00, 0x0000ff, 0x80c040};

// What the four quadrants of a width x height screen must read back as.
CapturedFrame quadrants(std::uint32_t w, std::uint32_t h, const std::array<std::uint32_t, 4>& rgb) {
  CapturedFrame f{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t c = rgb[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      std::uint8_t* p = &f.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      p[3] = 255;
    }
  }
  return f;
}

CapturedFrame expected_quadrants() {
  return quadrants(kWidth, kHeight, kQuadrants);
}

class X11CaptureTest : public ::testing::Test {
 protected:
  void start(bool shared_memory = true, std::vector<std::string> disabled = {}) {
    unsetenv("ZORVIK_CAPTURE");
    auto server =
        Xvfb::start({.shared_memory = shared_memory, .disabled_extensions = std::move(disabled)});
    if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
    xvfb.emplace(std::move(*server));
    auto c = XClient::connect(xvfb->display());
    ASSERT_TRUE(c) << c.error().chained_text();
    client.emplace(std::move(*c));
    ASSERT_TRUE(client->fill_quadrants(kWidth, kHeight, kQuadrants));
  }

  Result<ScreenCapturer> open(std::uint32_t index, bool force_polling) {
    auto backend = open_x11_capture_backend(xvfb->display().c_str());
    if (!backend) return fail(std::move(backend.error()));
    LogSinks sinks{.warn = [this](std::string_view l) { warnings.emplace_back(l); },
                   .info = [this](std::string_view l) { infos.emplace_back(l); },
                   .debug = {}};
    return ScreenCapturer::open_with(std::move(*backend), index, force_polling, {sinks, nullptr});
  }

  // The next new picture within a bounded number of calls.
  std::optional<CapturedFrame> next_picture(ScreenCapturer& c) {
    for (int i = 0; i < 100; ++i) {
      auto r = c.next_frame(milliseconds(20));
      EXPECT_TRUE(r) << r.error().chained_text();
      if (!r) return std::nullopt;
      if (*r != nullptr) return **r;
    }
    return std::nullopt;
  }

  void TearDown() override { unsetenv("ZORVIK_CAPTURE"); }

  std::optional<Xvfb> xvfb;
  std::optional<XClient> client;
  std::vector<std::string> warnings, infos;
};

TEST_F(X11CaptureTest, ListsTheSingleMonitorOfXvfb) {
  start();
  if (IsSkipped()) return;
  auto source = open_x11_display_source(xvfb->display().c_str());
  ASSERT_TRUE(source) << source.error().chained_text();
  auto displays = list_displays(**source);
  ASSERT_TRUE(displays) << displays.error().chained_text();
  ASSERT_EQ(displays->size(), 1u);
  EXPECT_EQ((*displays)[0], (DisplayInfo{"screen", 0, kWidth, kHeight, false}));
  auto bounds = virtual_screen_bounds(**source);
  ASSERT_TRUE(bounds);
  EXPECT_EQ(*bounds, (Rect{0, 0, kWidth, kHeight}));

  auto missing = open(2, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chained_text(), "display 2 not found");
}

TEST_F(X11CaptureTest, WithoutRandrTheRootWindowIsTheOnlyMonitor) {
  start(true, {"RANDR"});
  if (IsSkipped()) return;
  auto source = open_x11_display_source(xvfb->display().c_str());
  ASSERT_TRUE(source);
  auto displays = list_displays(**source);
  ASSERT_TRUE(displays) << displays.error().chained_text();
  EXPECT_EQ(*displays, (std::vector<DisplayInfo>{{"Display 1", 0, kWidth, kHeight, true}}));
  auto c = open(0, false);
  ASSERT_TRUE(c);
  auto picture = next_picture(*c);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(*picture == expected_quadrants());
}

TEST_F(X11CaptureTest, PollingAndSharedMemoryReadExactlyWhatWasDrawn) {
  start();
  if (IsSkipped()) return;
  const CapturedFrame expected = expected_quadrants();
  for (bool force_polling : {true, false}) {
    auto c = open(0, force_polling);
    ASSERT_TRUE(c) << c.error().chained_text();
    EXPECT_EQ(c->duplicating(), !force_polling);
    auto picture = next_picture(*c);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(*picture == expected) << (force_polling ? "polling" : "shared memory");
  }
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0], "capturing display 0 (1920x1080 at 0,0) using polling");
  EXPECT_EQ(infos[1], "capturing display 0 (1920x1080 at 0,0) using desktop duplication");
}

TEST_F(X11CaptureTest, SharedMemoryCaptureReportsChangesOnly) {
  start();
  if (IsSkipped()) return;
  auto c = open(0, false);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->duplicating());
  ASSERT_TRUE(next_picture(*c));

  for (int i = 0; i < 5; ++i) {
    auto r = c->next_frame(milliseconds(20));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, nullptr) << "nothing was drawn";
  }

  ASSERT_TRUE(client->fill(100, 200, 50, 40, 0x123456));
  auto changed = next_picture(*c);
  ASSERT_TRUE(changed);
  CapturedFrame expected = expected_quadrants();
  for (std::size_t y = 200; y < 240; ++y)
    for (std::size_t x = 100; x < 150; ++x) {
      std::uint8_t* p = &expected.pixels[(y * kWidth + x) * 4];
      p[0] = 0x12;
      p[1] = 0x34;
      p[2] = 0x56;
    }
  EXPECT_TRUE(*changed == expected);
  EXPECT_TRUE(c->duplicating());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(X11CaptureTest, PointerIsDrawnAtItsNewPlaceAfterAnXTestMove) {
  start();
  if (IsSkipped()) return;
  ASSERT_TRUE(client->move_pointer(100, 100));
  auto c = open(0, false);
  ASSERT_TRUE(c);
  c->set_draw_pointer(true);
  ASSERT_TRUE(next_picture(*c));

  ASSERT_TRUE(client->move_pointer(1500, 800));
  auto moved = next_picture(*c);
  ASSERT_TRUE(moved);
  const CapturedFrame clean = expected_quadrants();
  // Every changed pixel lies in the pointer's rectangle around its new place, and some changed.
  std::size_t changed = 0;
  std::size_t outside = 0;
  std::size_t left = kWidth, right = 0, top = kHeight, bottom = 0;
  for (std::size_t y = 0; y < kHeight; ++y)
    for (std::size_t x = 0; x < kWidth; ++x) {
      const std::size_t at = (y * kWidth + x) * 4;
      if (std::equal(&clean.pixels[at], &clean.pixels[at + 4], &moved->pixels[at])) continue;
      ++changed;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      if (x + 64 < 1500 || x > 1500 + 64 || y + 64 < 800 || y > 800 + 64) ++outside;
    }
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(outside, 0u);
  // The hot spot lies inside the drawn shape.
  EXPECT_LE(left, 1500u);
  EXPECT_GE(right, 1500u);
  EXPECT_LE(top, 800u);
  EXPECT_GE(bottom, 800u);

  c->set_draw_pointer(false);
  ASSERT_TRUE(client->fill(0, 0, 10, 10, 0xff0000));  // the same colour: a change without a change
  auto plain = next_picture(*c);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(*plain == clean);
}

TEST_F(X11CaptureTest, TheEnvironmentForcesPollingOnlyWithExactlyPoll) {
  start();
  if (IsSkipped()) return;
  setenv("ZORVIK_CAPTURE", "POLL", 1);
  auto upper = open(0, false);
  ASSERT_TRUE(upper);
  EXPECT_TRUE(upper->duplicating());
  setenv("ZORVIK_CAPTURE", "poll", 1);
  auto exact = open(0, false);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->duplicating());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(X11CaptureTest, OpenUsesTheDisplayOfTheEnvironment) {
  start();
  if (IsSkipped()) return;
  const char* before = std::getenv("DISPLAY");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  auto c = ScreenCapturer::open(0, false, {{.warn = {}, .info = {}, .debug = {}}, nullptr});
  saved ? setenv("DISPLAY", saved->c_str(), 1) : unsetenv("DISPLAY");
  ASSERT_TRUE(c) << c.error().chained_text();
  EXPECT_TRUE(c->duplicating());
  auto picture = next_picture(*c);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(*picture == expected_quadrants());
}

TEST_F(X11CaptureTest, WithoutSharedMemoryItWarnsAndPolls) {
  start(false);
  if (IsSkipped()) return;
  auto c = open(0, false);
  ASSERT_TRUE(c) << c.error().chained_text();
  EXPECT_FALSE(c->duplicating());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "desktop duplication unavailable, polling instead: the X server offers no shared "
            "memory (MIT-SHM)");
  auto picture = next_picture(*c);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(*picture == expected_quadrants());
  // An unchanged screen gives nothing new.
  auto again = c->next_frame(milliseconds(10));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, nullptr);
}

TEST_F(X11CaptureTest, PollingFailsWithGetRgbaDataFailedOutsideTheScreen) {
  start();
  if (IsSkipped()) return;
  auto backend = open_x11_capture_backend(xvfb->display().c_str());
  ASSERT_TRUE(backend);
  MonitorInfo beyond{
      .handle = 0, .rect = {1900, 0, 100, 100}, .primary = true, .edid = {}, .output_name = {}};
  auto r = (*backend)->poll(beyond);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chained_text(), "Get RGBA data failed");
}

// Colours every depth holds exactly: each channel 0 or 255.
constexpr std::array<std::uint32_t, 4> kPlainQuadrants = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};

TEST(X11TrueColourDepths, PollingReadsDepthsSixteenAndThirtyAsRgba) {
  constexpr std::uint32_t kW = 322, kH = 200;  // an odd half-width: rows of 16-bit pixels pad
  for (const char* screen : {"322x200x16", "322x200x30"}) {
    SCOPED_TRACE(screen);
    testsupport::XvfbOptions options;
    options.screen = screen;
    auto server = Xvfb::start(options);
    if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
    auto client = XClient::connect(server->display());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->fill_quadrants(kW, kH, kPlainQuadrants));
    std::vector<std::string> warnings;
    for (bool force_polling : {true, false}) {
      auto backend = open_x11_capture_backend(server->display().c_str());
      ASSERT_TRUE(backend);
      LogSinks sinks{
          .warn = [&](std::string_view l) { warnings.emplace_back(l); }, .info = {}, .debug = {}};
      auto c = ScreenCapturer::open_with(std::move(*backend), 0, force_polling, {sinks, nullptr});
      ASSERT_TRUE(c) << c.error().chained_text();
      // The shared-memory path takes 32-bit BGRX only; these depths fall back to polling.
      EXPECT_FALSE(c->duplicating());
      auto picture = c->next_frame(milliseconds(0));
      ASSERT_TRUE(picture) << picture.error().chained_text();
      ASSERT_NE(*picture, nullptr);
      EXPECT_TRUE(**picture == quadrants(kW, kH, kPlainQuadrants));
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("desktop duplication unavailable, polling instead: "));
  }
}

TEST(X11TrueColourDepths, ChannelsOfFewerBitsScaleToEight) {
  // Depth 16: red and blue of 5 bits, green of 6; depth 30: 10 bits each.
  const x11::PixelFormat rgb565{.bits_per_pixel = 16, .masks = {0xf800, 0x07e0, 0x001f}};
  const std::uint16_t in16[] = {0xffff, 0x0000, 0x8410, 0xf800};
  std::vector<std::uint8_t> out(4 * 4);
  x11::to_rgba(rgb565, reinterpret_cast<const std::uint8_t*>(in16), 8, 4, 1, out.data());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 0, 255, 132, 130, 132, 255,
                                            255, 0, 0, 255}));
  const x11::PixelFormat rgb101010{.masks = {0x3ff00000, 0x000ffc00, 0x000003ff}};
  const std::uint32_t in30[] = {0x3fffffff, 0x20080200};
  out.assign(2 * 4, 0);
  x11::to_rgba(rgb101010, reinterpret_cast<const std::uint8_t*>(in30), 8, 2, 1, out.data());
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 255, 255, 255, 128, 128, 128, 255}));
}

TEST_F(X11CaptureTest, LeavingTheSharedMemoryPathLeavesNoEventsBehind) {
  start();
  if (IsSkipped()) return;
  auto conn = x11::Connection::connect(xvfb->display().c_str());
  ASSERT_TRUE(conn);
  auto monitors = x11::query_monitors(*conn);
  ASSERT_TRUE(monitors && !monitors->empty());
  auto duplication = x11::open_shm_duplication(*conn, monitors->front());
  ASSERT_TRUE(duplication) << duplication.error().chained_text();
  ASSERT_TRUE((*duplication)->acquire(milliseconds(50)));
  // What the capturer does when it switches to polling: the fast path goes, the connection stays.
  duplication->reset();
  ASSERT_TRUE(client->change_root_cursor(1000));
  // A round trip on the capturer's connection: whatever the server sent it before is in by now.
  std::free(xcb_get_input_focus_reply(conn->get(), xcb_get_input_focus(conn->get()), nullptr));
  int queued = 0;
  while (x11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(conn->get())})
    ++queued;
  EXPECT_EQ(queued, 0);
}

}  // namespace
}  // namespace zk::media
