// A session window drawn by the program's own window loop on Xvfb, in this process: a remote
// picture larger than the window shown at its original size, scrolled by resting the pointer on
// the window's edge, read back with the program's capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "native_viewer.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;

constexpr std::uint32_t kPictureWidth = 2560, kPictureHeight = 1440;

// A picture whose every pixel says where it is: no two nearby places look alike.
std::array<std::uint8_t, 3> picture_pixel(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 7 + (y >> 3)), static_cast<std::uint8_t>(y * 5 + (x >> 4)),
          static_cast<std::uint8_t>((x ^ y) * 3)};
}

std::shared_ptr<const std::vector<std::uint8_t>> make_picture() {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4);
  for (std::uint32_t y = 0; y < kPictureHeight; ++y) {
    for (std::uint32_t x = 0; x < kPictureWidth; ++x) {
      const auto p = picture_pixel(x, y);
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * kPictureWidth + x) * 4];
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out[3] = 0xFF;
    }
  }
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
}

// The screen as the capture has it now.
const zk::media::CapturedFrame* latest(zk::media::ScreenCapturer& capturer) {
  auto frame = capturer.next_frame(10ms);
  if (frame && *frame) return *frame;
  return capturer.last_picture() ? &*capturer.last_picture() : nullptr;
}

// Keeps the session window open from the main window's frames.
TEST(SessionWindowNative, OriginalSizeScrollsToTheFarSideAtTheWindowsEdge) {
  auto server = zk::testsupport::Xvfb::start({});
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  ::setenv("DISPLAY", server->display().c_str(), 1);
  auto x = zk::testsupport::XClient::connect(server->display());
  ASSERT_TRUE(x) << x.error().chained_text();

  Connections connections;
  ViewerContext context;
  context.connector = connections.connector();
  // The toolbar floats, so the picture has the whole window.
  auto settings = std::make_shared<SettingsView>();
  settings->floating_toolbar = true;
  context.settings = settings;
  auto shared = std::make_shared<SharedWindow>(
      1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}}, std::move(context),
      false, 2, false);
  shared->window.set_fit(false);
  connections.sessions[0].shared->push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  connections.sessions[0].shared->publish_picture(
      {make_picture(), 1, kPictureWidth, kPictureHeight});

  std::optional<std::array<float, 2>> reached;
  std::string failure;
  std::thread driver([&] {
    auto window = x->wait_for_window("zorvik-session", 30s);
    auto main = x->wait_for_window("zorvik-test-main", 30s);
    if (!window || !main) {
      failure = "the windows did not open";
      return;
    }
    // The main window out of the session window's way.
    (void)zk::testsupport::run_tool({"env", "DISPLAY=" + server->display(), "xdotool", "windowmove",
                                     "--sync", std::to_string(main->id), "1500", "850"},
                                    30s);
    const auto far_side = [&] {
      std::lock_guard lock(shared->mutex);
      const auto offset = shared->window.scroll_offset();
      reached = offset;
      return offset[0] >= kPictureWidth - window->width &&
             offset[1] >= kPictureHeight - window->height;
    };
    // The pointer rests one point inside the bottom right corner.
    (void)x->move_pointer(static_cast<std::int16_t>(window->x + window->width - 2),
                          static_cast<std::int16_t>(window->y + window->height - 2));
    if (!eventually(far_side)) failure = "the picture did not scroll to its far side";
    // Off the window the picture stays where it is; the pointer is not in the capture's way.
    (void)x->move_pointer(1900, 1070);
    const auto frames = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.frames_drawn();
    };
    const std::uint64_t left_at = frames();
    if (!eventually([&] { return frames() >= left_at + 2; })) failure += "; no frame drawn";

    auto backend = zk::media::open_x11_capture_backend(server->display().c_str());
    if (backend) {
      auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      if (capturer) {
        // The bottom right of the picture fills the window, pixel for pixel (the floating
        // toolbar's handle at the top and the chat tab at the right edge left out).
        const std::uint32_t left = kPictureWidth - window->width;
        const std::uint32_t top = kPictureHeight - window->height;
        long differing = 0, compared = 0;
        const bool same = eventually([&] {
          const zk::media::CapturedFrame* f = latest(*capturer);
          if (f == nullptr) return false;
          differing = compared = 0;
          for (int wy = 60; wy < window->height; wy += 3) {
            for (int wx = 0; wx < window->width; wx += 3) {
              if (wx >= window->width - 40 && std::abs(wy - window->height / 2) <= 36) continue;
              const std::uint8_t* got =
                  &f->pixels[(static_cast<std::size_t>(window->y + wy) * f->width +
                              (window->x + wx)) *
                             4];
              const auto want = picture_pixel(left + wx, top + wy);
              ++compared;
              for (int c = 0; c < 3; ++c) {
                if (std::abs(int(got[c]) - int(want[c])) > 2) {
                  ++differing;
                  break;
                }
              }
            }
          }
          return differing == 0;
        });
        if (!same)
          failure = "the window does not show the picture's far side 1:1 (" +
                    std::to_string(differing) + " of " + std::to_string(compared) +
                    " pixels differ)";

        // A hand-over question covers the middle of the picture until it is answered.
        const auto middle_covered = [&] {
          const zk::media::CapturedFrame* f = latest(*capturer);
          if (f == nullptr) return std::optional<bool>();
          int covered = 0, total = 0;
          for (int wy = window->height / 2 - 10; wy < window->height / 2 + 10; ++wy) {
            for (int wx = window->width / 2 - 100; wx < window->width / 2 + 100; wx += 2) {
              const std::uint8_t* got =
                  &f->pixels[(static_cast<std::size_t>(window->y + wy) * f->width +
                              (window->x + wx)) *
                             4];
              const auto want = picture_pixel(left + wx, top + wy);
              ++total;
              if (std::abs(int(got[0]) - int(want[0])) > 2 ||
                  std::abs(int(got[1]) - int(want[1])) > 2)
                ++covered;
            }
          }
          return std::optional<bool>(covered * 10 > total * 9);
        };
        connections.sessions[0].shared->push_event(ev::ControlQuestion{5, "Ann"});
        if (!eventually([&] { return middle_covered() == true; }))
          failure += "; the hand-over question did not show";
        {
          std::lock_guard lock(shared->mutex);
          shared->window.answer_handover(true);
        }
        if (!eventually([&] { return middle_covered() == false; }))
          failure += "; the answered question stayed";

        // Nothing changes now, so the window draws no new frames; covered by another window and
        // uncovered again, it must still show the picture.
        const auto move_main = [&](int to_x, int to_y) {
          (void)zk::testsupport::run_tool(
              {"env", "DISPLAY=" + server->display(), "xdotool", "windowmove", "--sync",
               std::to_string(main->id), std::to_string(to_x), std::to_string(to_y)},
              30s);
        };
        std::this_thread::sleep_for(1s);
        move_main(window->x + window->width / 2 - 150, window->y + window->height / 2 - 100);
        (void)zk::testsupport::run_tool({"env", "DISPLAY=" + server->display(), "xdotool",
                                         "windowraise", std::to_string(main->id)},
                                        30s);
        if (!eventually([&] { return middle_covered() == true; }))
          failure += "; the main window did not cover the picture";
        move_main(1500, 850);
        if (!eventually([&] { return middle_covered() == false; }))
          failure += "; the uncovered window was not drawn again";
      }
    }
    (void)x->request_close(main->id);
    (void)x->request_close(window->id);
  });

  const zk::Status run = run_viewer(shared);
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  ASSERT_TRUE(reached);
  const auto sent = connections.sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      zk::proto::ControllerToHost{zk::proto::to_host::AnswerQuestion{5, true}}),
            sent.end());
  EXPECT_EQ(failure, "") << "scrolled to " << (*reached)[0] << "," << (*reached)[1];
}

}  // namespace
}  // namespace zorvik::gui::viewer
