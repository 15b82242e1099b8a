// The window loop on a private Xvfb, on a clock the test drives: the windows the main window
// keeps are drawn within its frames, so what the main window's state changed shows in them
// without any input or repaint of their own.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "screen_regions.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/shell/native_window.hpp"

namespace zorvik::gui::shell {
namespace {

using namespace std::chrono_literals;
using testing::Box;
using testing::Rgb;
using zk::testsupport::eventually;

// The colour the kept window fills itself with for a value of the main window's state.
constexpr std::array<std::uint32_t, 3> kFills{0x000000, 0xD03020, 0x2050D0};
constexpr int kKeptX = 300, kKeptY = 200, kKeptW = 240, kKeptH = 160;

// The main window's state, changed by the test's thread, and what each window drew.
struct Shared {
  std::atomic<int> value{1};
  std::atomic<int> kept_drew{0};
  std::atomic<int> kept_frames{0};
  std::atomic<int> root_frames{0};
  std::atomic<bool> quit{false};
  std::mutex mutex;
  std::shared_ptr<RepaintLink> root_link;
};

class KeepingApp final : public App {
 public:
  explicit KeepingApp(Shared& shared) : shared_(shared) {}
  void update(GuiContext& ctx) override {
    ++shared_.root_frames;
    {
      std::lock_guard lock(shared_.mutex);
      shared_.root_link = ctx.repaint_link();
    }
    if (shared_.quit) {
      ctx.window()->close();
      return;
    }
    NativeOptions options;
    options.title = "kept";
    options.app_id = "zorvik-kept-test";
    options.inner_size = {static_cast<float>(kKeptW), static_cast<float>(kKeptH)};
    options.position = std::array<float, 2>{static_cast<float>(kKeptX), static_cast<float>(kKeptY)};
    // The draw is made in this frame and sees the value as this frame has it.
    ctx.window()->show_viewport(7, options, [this, value = shared_.value.load()](GuiContext&) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      const std::uint32_t rgb = kFills[static_cast<std::size_t>(value)];
      ImGui::GetBackgroundDrawList()->AddRectFilled(
          vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
          IM_COL32(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, 255));
      shared_.kept_drew = value;
      ++shared_.kept_frames;
    });
  }

 private:
  Shared& shared_;
};

TEST(WindowLoop, AFrameOfTheMainWindowDrawsTheWindowsItKeepsWithoutInputOrTheirOwnRepaint) {
  zk::testsupport::XvfbOptions screen_options;
  screen_options.screen = "1024x768x24";
  auto server = zk::testsupport::Xvfb::start(screen_options);
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  auto client = zk::testsupport::XClient::connect(server->display());
  ASSERT_TRUE(client) << client.error().chained_text();
  ::setenv("DISPLAY", server->display().c_str(), 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

  // Nothing comes due by the passing of time: the clock moves only when the test moves it.
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> driven_ms{0};
  const GuiContext::Clock clock = [&] {
    return start + std::chrono::milliseconds(driven_ms.load());
  };
  Shared shared;
  testing::ScreenReader screen(server->display());
  const Box kept{kKeptX + 20, kKeptY + 20, kKeptX + kKeptW - 20, kKeptY + kKeptH - 20};
  auto filled = [&](const testing::Shot& s, int value) {
    return s.share(kept, testing::rgb(kFills[static_cast<std::size_t>(value)]), 4) > 0.95;
  };
  bool first_shown = false, quiet = false, second_drawn = false, second_shown = false;
  int root_frames_before = 0;
  testing::Shot last;

  std::thread driver([&] {
    first_shown = eventually([&] { return shared.kept_drew == 1; }, 60s) &&
                  filled(screen.when([&](const auto& s) { return filled(s, 1); }, 60s), 1);
    // Time passes with nothing asked until neither window draws any more: what each window
    // asked for after it opened (its fonts, an expose) is behind them.
    for (int i = 0; i < 20 && !quiet; ++i) {
      const int root = shared.root_frames, kept_frames = shared.kept_frames;
      driven_ms += 1000;
      std::this_thread::sleep_for(400ms);
      quiet = root == shared.root_frames && kept_frames == shared.kept_frames;
    }
    root_frames_before = shared.root_frames;
    shared.value = 2;
    // Time enough for a frame of every window to be allowed, and only the root asked for one.
    driven_ms += 1000;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.root_link) shared.root_link->request_repaint();
    }
    second_drawn = eventually([&] { return shared.kept_drew == 2; }, 60s);
    last = screen.when([&](const auto& s) { return filled(s, 2); }, 60s);
    second_shown = filled(last, 2);
    shared.quit = true;
    driven_ms += 1000;
    std::lock_guard lock(shared.mutex);
    if (shared.root_link) shared.root_link->request_repaint();
  });

  NativeOptions options;
  options.title = "root";
  options.app_id = "zorvik-root-test";
  options.inner_size = {200.0F, 120.0F};
  options.position = std::array<float, 2>{10.0F, 10.0F};
  const zk::Status shown = run_native(
      options, [&](GuiContext&) { return std::make_unique<KeepingApp>(shared); }, clock);
  driver.join();
  ASSERT_TRUE(shown) << shown.error().chained_text();
  if (!second_shown) last.keep("window-loop-kept");
  EXPECT_TRUE(first_shown);
  ASSERT_TRUE(quiet) << "the windows keep drawing with nothing asked";
  EXPECT_GT(shared.root_frames.load(), root_frames_before);
  EXPECT_TRUE(second_drawn) << "the kept window never drew the root's new value";
  EXPECT_TRUE(second_shown) << "the kept window does not show the root's new value";
}

}  // namespace
}  // namespace zorvik::gui::shell
