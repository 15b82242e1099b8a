// The session window's screenshot on a 3840 x 2160 remote picture: a headless frame of the window
// in which it saves the screenshot, beside the bare PNG writer saving the same picture plus a
// frame of the window that does nothing else, in the same run. The summary prints the ratio
// (target at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "zk/client/record/capture_files.hpp"
#include "zk/client/record/screenshot_png.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace {

namespace fs = std::filesystem;
namespace viewer = zorvik::gui::viewer;
namespace shell = zorvik::gui::shell;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 3840, kHeight = 2160;

struct Times {
  double screenshot_frame = 0, save_png = 0, idle_frame = 0;
} g_times;

const std::shared_ptr<const std::vector<std::uint8_t>>& pixels() {
  static const auto rgba = [] {
    auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < px->size(); i += 4) {
      const std::size_t pixel = i / 4;
      (*px)[i] = static_cast<std::uint8_t>(pixel % kWidth);
      (*px)[i + 1] = static_cast<std::uint8_t>(pixel / kWidth);
      (*px)[i + 2] = static_cast<std::uint8_t>((pixel % kWidth) ^ (pixel / kWidth));
      (*px)[i + 3] = 0xFF;
    }
    return std::shared_ptr<const std::vector<std::uint8_t>>(std::move(px));
  }();
  return rgba;
}

fs::path folder() {
  static const fs::path f = fs::temp_directory_path() / "zorvik-bench-screenshot";
  return f;
}

void clear_folder() {
  std::error_code ec;
  fs::remove_all(folder(), ec);
  fs::create_directories(folder(), ec);
}

// A connected window over a session without a connection, its picture shown once.
struct Window {
  shell::GuiContext ctx;
  std::optional<zk::base::Receiver<zk::proto::ControllerToHost>> outgoing;
  zk::client::ClientSession session;
  std::unique_ptr<viewer::SessionWindow> window;

  Window() {
    viewer::ViewerContext context;
    context.settings->capture_folders.set({folder(), folder()});
    context.connector = [this](const zk::client::ConnectRequest&, zk::client::Wake) {
      auto [tx, rx] = zk::base::make_queue<zk::proto::ControllerToHost>();
      session.outgoing = std::move(tx);
      session.shared = std::make_shared<zk::client::SessionShared>();
      session.keys = std::make_shared<zk::client::KeyTracker>();
      session.stop = std::make_shared<zk::client::StopNotice>();
      outgoing.emplace(std::move(rx));
      return session;
    };
    window = std::make_unique<viewer::SessionWindow>(
        1, zk::client::ConnectRequest{zk::client::routes::Direct{"10.0.0.5:7070", "pw"}, {}},
        std::move(context), false, 2, false);
    session.shared->push_event(zk::client::events::Connected{
        "bench-pc", "Linux", "AB:CD", std::nullopt, zk::proto::AccessLevel::Control});
    session.shared->publish_picture({pixels(), 1, kWidth, kHeight});
    frame(false);
    frame(false);
  }
  ~Window() { window->close(); }

  void frame(bool screenshot) {
    ctx.make_current();
    ctx.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    window->ui(ctx);
    if (screenshot) window->take_screenshot();
    ctx.end_frame();
    while (outgoing->try_pop()) {
    }
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ScreenshotFrame(benchmark::State& state) {
  clear_folder();
  Window w;
  for (auto _ : state) {
    const auto start = Clock::now();
    w.frame(true);
    state.SetIterationTime(seconds_since(start));
  }
}

void BM_SavePng(benchmark::State& state) {
  clear_folder();
  const auto& px = *pixels();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto saved = zk::client::record::save_png(kWidth, kHeight, px, folder(),
                                              zk::client::record::capture_file_stem("bench-pc"));
    state.SetIterationTime(seconds_since(start));
    if (!saved) state.SkipWithError(saved.error().chained_text().c_str());
  }
}

void BM_IdleFrame(benchmark::State& state) {
  Window w;
  for (auto _ : state) {
    const auto start = Clock::now();
    w.frame(false);
    state.SetIterationTime(seconds_since(start));
  }
}

// The mean time of each, kept for the summary.
class Keep : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double mean = run.GetAdjustedRealTime() / 1e3;  // milliseconds to seconds
      if (run.benchmark_name().starts_with("BM_ScreenshotFrame")) g_times.screenshot_frame = mean;
      if (run.benchmark_name().starts_with("BM_SavePng")) g_times.save_png = mean;
      if (run.benchmark_name().starts_with("BM_IdleFrame")) g_times.idle_frame = mean;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

BENCHMARK(BM_ScreenshotFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Keep reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(folder(), ec);
  const double bare = g_times.save_png + g_times.idle_frame;
  if (g_times.screenshot_frame > 0 && bare > 0) {
    std::printf(
        "viewer screenshot: the frame saving a %ux%u screenshot %.1f ms, save_png %.1f ms + an "
        "idle "
        "frame %.2f ms: ratio %.2f (target <= 1.2)\n",
        kWidth, kHeight, g_times.screenshot_frame * 1e3, g_times.save_png * 1e3,
        g_times.idle_frame * 1e3, g_times.screenshot_frame / bare);
  }
  return 0;
}
