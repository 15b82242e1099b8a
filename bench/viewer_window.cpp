// A session window as the benchmarks run it: the program's window loop on the display of
// $DISPLAY, its session fed by this process instead of a host. "present" gives it a new
// 1920 x 1080 picture 60 times a second under the floating toolbar's handle; "toolbar" the same
// with the docked toolbar and its figures; "menu" that too, telling where its "View" button is so
// that the benchmark can open the menu with a click; "idle" one picture, then nothing.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_picture.hpp"
#include "fed_session.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace {

using namespace std::chrono_literals;
namespace viewer = zorvik::gui::viewer;
namespace shell = zorvik::gui::shell;

using zk::bench::kPictureHeight, zk::bench::kPictureWidth;

// Two pictures shown in turn, made once: what the window does with them is measured, not how
// they are made.
std::shared_ptr<const std::vector<std::uint8_t>> picture(std::uint8_t shade) {
  return std::make_shared<const std::vector<std::uint8_t>>(zk::bench::bench_picture(shade));
}

class ViewerApp final : public shell::App {
 public:
  // With the program's fonts, as the support window installs them: the toolkit's own font has
  // none of the labels' symbols and costs less to draw.
  ViewerApp(shell::GuiContext& ctx, std::shared_ptr<viewer::SharedWindow> window,
            const char* report)
      : window_(std::move(window)), report_(report ? report : "") {
    zorvik::gui::theme::install_fonts(ctx, false);
    zorvik::gui::theme::apply_minimum_text_size(ctx.style(), *zorvik::gui::tweaks::current());
  }
  void update(shell::GuiContext& ctx) override {
    viewer::SessionWindow::show_viewport(window_, ctx);
    if (report_.empty()) return;
    // Written once, whole, under its final name: the benchmark polls for it.
    std::lock_guard lock(window_->mutex);
    for (const auto& r : window_->window.widgets()) {
      if (r.label != "View") continue;
      const std::string part = report_ + ".part";
      std::ofstream(part) << static_cast<int>((r.interact.min_x + r.interact.max_x) / 2) << ' '
                          << static_cast<int>((r.interact.min_y + r.interact.max_y) / 2) << '\n';
      std::rename(part.c_str(), report_.c_str());
      report_.clear();
      break;
    }
  }

 private:
  std::shared_ptr<viewer::SharedWindow> window_;
  std::string report_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const bool menu = mode == "menu";
  const bool toolbar = mode == "toolbar" || menu;
  const bool present = mode == "present" || toolbar;
  zk::bench::FedSession fed;
  viewer::ViewerContext context;
  context.connector = fed.connector();
  context.settings->floating_toolbar = !toolbar;
  context.settings->show_session_stats = toolbar;
  auto shared = std::make_shared<viewer::SharedWindow>(
      1, zk::client::ConnectRequest{zk::client::routes::Direct{"bench:1", ""}, {}},
      std::move(context), false, 2, false);
  const std::array pictures{picture(0x40), picture(0xC0)};
  fed.session.shared->push_event(zk::client::events::Connected{
      "bench-pc", "Linux", "AB:CD", std::nullopt, zk::proto::AccessLevel::Control});
  fed.session.shared->publish_picture({pictures[0], 1, kPictureWidth, kPictureHeight});

  fed.session.shared->stats.set({12.0F, 59.8F, 24500.0F, 3});

  std::atomic<bool> done{false};
  std::thread feeder([&] {
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t frame = 2; !done; ++frame) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      if (present) {
        fed.session.shared->publish_picture(
            {pictures[frame % 2], frame, kPictureWidth, kPictureHeight});
        std::lock_guard lock(fed.mutex);
        if (fed.wake) fed.wake();
      }
      // What the window queues for the host is dropped, as a host would take it.
      std::lock_guard lock(fed.mutex);
      while (fed.outgoing && fed.outgoing->try_pop()) {
      }
    }
  });

  shell::NativeOptions options;
  options.title = "viewer bench";
  options.app_id = "zorvik-bench-main";
  options.inner_size = {320.0F, 200.0F};
  const zk::Status run = shell::run_native(options, [&](shell::GuiContext& ctx) {
    return std::make_unique<ViewerApp>(ctx, shared,
                                       menu ? std::getenv("ZK_BENCH_VIEW_AT") : nullptr);
  });
  done = true;
  feeder.join();
  return run ? 0 : 1;
}
