// A tweaks document's hover text shown by the session window drawn on Xvfb in this process: the
// pointer brought over "End session" by XTest shows the tooltip beside it, and taken away hides
// it again, judged by the program's own capture of the screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "native_viewer.hpp"
#include "own_xvfb.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;

// Draws the session window in the main window, then the test's document's hovers over it.
class HoverApp final : public shell::App {
 public:
  HoverApp(SessionWindow& window, Tweaks doc, std::atomic<int>& end_x, std::atomic<int>& end_y)
      : window_(window), doc_(std::move(doc)), end_x_(end_x), end_y_(end_y) {}
  void update(shell::GuiContext& ctx) override {
    if (!fonts_) theme::install_fonts(ctx, true);
    fonts_ = true;
    window_.ui(ctx);
    tweaks::show_hovers(window_.widgets(), doc_);
    for (const auto& r : window_.widgets()) {
      if (r.label != "End session") continue;
      end_x_ = static_cast<int>((r.interact.min_x + r.interact.max_x) / 2.0F);
      end_y_ = static_cast<int>((r.interact.min_y + r.interact.max_y) / 2.0F);
    }
  }

 private:
  SessionWindow& window_;
  Tweaks doc_;
  std::atomic<int>& end_x_;
  std::atomic<int>& end_y_;
  bool fonts_ = false;
};

class ViewerHoverOnXvfb : public OwnXvfbTest {};

TEST_F(ViewerHoverOnXvfb, ATweaksHoverShowsBesideEndSessionAndGoesWithThePointer) {
  Connections connections;
  auto shared = open_shared_window(connections);
  SessionWindow& window = shared->window;
  Tweaks doc = *tweaks::current();
  doc.hovers["End session"] = "Ends the session for both of you";
  std::atomic<int> end_x{-1}, end_y{-1};

  std::string failure;
  std::thread driver([&] {
    auto main = x_->wait_for_window("zorvik-test-main", 30s);
    if (!main || !eventually([&] { return end_x >= 0; })) {
      failure = "the window did not open";
      if (main) (void)x_->request_close(main->id);
      return;
    }
    auto backend = zk::media::open_x11_capture_backend(display().c_str());
    if (!backend) {
      failure = "cannot capture the screen";
      (void)x_->request_close(main->id);
      return;
    }
    auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
    if (!capturer) {
      failure = "cannot capture the screen";
      (void)x_->request_close(main->id);
      return;
    }
    // Beside the button, below and right of the pointer, where the tooltip opens: below the
    // toolbar's row, inside the tooltip's card.
    const int px = main->x + end_x, py = main->y + end_y;
    const auto region = [&] {
      std::vector<std::uint8_t> out;
      auto frame = capturer->next_frame(10ms);
      const zk::media::CapturedFrame* f = nullptr;
      if (frame && *frame)
        f = *frame;
      else if (capturer->last_picture())
        f = &*capturer->last_picture();
      if (f == nullptr) return out;
      for (int y = py + 16; y < py + 28; ++y)
        for (int x0 = px + 24; x0 < px + 150; ++x0)
          for (int c = 0; c < 3; ++c)
            out.push_back(f->pixels[(static_cast<std::size_t>(y) * f->width + x0) * 4 + c]);
      return out;
    };
    const auto differing = [](const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
      if (a.size() != b.size() || a.empty()) return std::size_t{0};
      std::size_t n = 0;
      for (std::size_t i = 0; i < a.size(); i += 3)
        n += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
      return n;
    };
    (void)x_->move_pointer(static_cast<std::int16_t>(main->x + main->width - 5),
                           static_cast<std::int16_t>(main->y + main->height - 5));
    std::vector<std::uint8_t> before;
    if (!eventually([&] { return !(before = region()).empty(); })) failure = "no capture";
    std::this_thread::sleep_for(500ms);
    before = region();
    const std::size_t pixels = before.size() / 3;
    (void)x_->move_pointer(static_cast<std::int16_t>(px), static_cast<std::int16_t>(py));
    // The tooltip's card covers most of the region.
    std::vector<std::uint8_t> shown;
    if (!eventually([&] { return differing(before, shown = region()) * 2 > pixels; }))
      failure += "; no tooltip beside End session";
    // Gone again: most of the card's pixels change back. (Not all: the window behind it may
    // have moved on meanwhile.) Each look moves the pointer a little within the far corner, so
    // the window has news to draw however its frames were coalesced.
    int jiggle = 0;
    if (!eventually([&] {
          (void)x_->move_pointer(
              static_cast<std::int16_t>(main->x + main->width - 5 - (++jiggle % 3)),
              static_cast<std::int16_t>(main->y + main->height - 5));
          return differing(shown, region()) * 2 > pixels;
        }))
      failure += "; the tooltip stayed after the pointer left";
    (void)x_->request_close(main->id);
  });

  shell::NativeOptions options;
  options.title = "viewer test";
  options.app_id = "zorvik-test-main";
  options.inner_size = {1280.0F, 800.0F};
  const zk::Status run = shell::run_native(options, [&](shell::GuiContext&) {
    return std::make_unique<HoverApp>(window, doc, end_x, end_y);
  });
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  EXPECT_EQ(failure, "");
  window.close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
