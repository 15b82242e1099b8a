// Screen capture speed on a private Xvfb: shared-memory capture to RGBA while the screen changes
// all the time, ffmpeg's x11grab reading the same display for comparison, and one plain copy.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zk::testsupport::XClient;
using zk::testsupport::Xvfb;

// Pictures a second each delivered, for the summary.
struct Rates {
  double ours = 0, ffmpeg = 0;
} g_rates;

// One server for the whole run, with a second client that keeps changing the screen.
class ChangingScreen {
 public:
  // Made at the first use and ended with the process's static objects, so the server stops.
  static ChangingScreen* get() {
    static std::optional<ChangingScreen> screen = []() -> std::optional<ChangingScreen> {
      auto server = Xvfb::start();
      if (!server) return std::nullopt;
      return std::optional<ChangingScreen>(std::in_place, std::move(*server));
    }();
    return screen ? &*screen : nullptr;
  }

  explicit ChangingScreen(Xvfb xvfb) : xvfb_(std::move(xvfb)) {}
  ~ChangingScreen() { stop_changing(); }

  const std::string& display() const { return xvfb_.display(); }

  // A square moving across the screen, about once a millisecond, until stop().
  void start_changing() {
    stop_ = false;
    changer_ = std::thread([this] {
      auto client = XClient::connect(xvfb_.display());
      if (!client) return;
      for (std::uint32_t i = 0; !stop_; ++i) {
        const auto x = static_cast<std::int16_t>((i * 37) % 1700);
        const auto y = static_cast<std::int16_t>((i * 23) % 860);
        if (!client->fill(x, y, 200, 200, (i & 1) != 0 ? 0xff8000 : 0x0080ff)) return;
        std::this_thread::sleep_for(1ms);
      }
    });
  }

  void stop_changing() {
    stop_ = true;
    if (changer_.joinable()) changer_.join();
  }

 private:
  Xvfb xvfb_;
  std::atomic<bool> stop_{false};
  std::thread changer_;
};

void BM_SharedMemoryCaptureToRgba(benchmark::State& state) {
  ChangingScreen* screen = ChangingScreen::get();
  if (screen == nullptr) return state.SkipWithError("Xvfb cannot start");
  auto backend = zk::media::open_x11_capture_backend(screen->display().c_str());
  if (!backend) return state.SkipWithError(backend.error().chained_text().c_str());
  auto capturer = zk::media::ScreenCapturer::open_with(
      std::move(*backend), 0, false, {{.warn = {}, .info = {}, .debug = {}}, nullptr});
  if (!capturer || !capturer->duplicating()) return state.SkipWithError("no shared-memory capture");
  screen->start_changing();
  const auto began = std::chrono::steady_clock::now();
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (int tries = 0; tries < 100; ++tries) {
      auto picture = capturer->next_frame(20ms);
      if (!picture) {
        state.SkipWithError(picture.error().chained_text().c_str());
        break;
      }
      if (*picture != nullptr) {
        benchmark::DoNotOptimize((*picture)->pixels.data());
        ++frames;
        break;
      }
    }
  }
  screen->stop_changing();
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (seconds > 0) g_rates.ours = static_cast<double>(frames) / seconds;
}
BENCHMARK(BM_SharedMemoryCaptureToRgba)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Seconds ffmpeg takes to grab `frames` pictures to RGBA, or nothing when it failed. Each
// picture written is one grabbed: by default ffmpeg fills the 1000 a second asked for with
// copies of the last picture, and counts them.
std::optional<double> ffmpeg_grab_seconds(const std::string& display, int frames) {
  std::vector<std::string> args = {"ffmpeg",      "-nostdin",
                                   "-loglevel",   "error",
                                   "-f",          "x11grab",
                                   "-framerate",  "1000",
                                   "-video_size", "1920x1080",
                                   "-i",          display,
                                   "-frames:v",   std::to_string(frames),
                                   "-fps_mode",   "passthrough",
                                   "-pix_fmt",    "rgba",
                                   "-f",          "rawvideo",
                                   "-y",          "/dev/null"};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
    return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > 120s) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(1ms);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ffmpeg's start-up is taken out by timing a short and a long grab.
void BM_FfmpegX11grabToRgba(benchmark::State& state) {
  ChangingScreen* screen = ChangingScreen::get();
  if (screen == nullptr) return state.SkipWithError("Xvfb cannot start");
  constexpr int kShort = 30;
  constexpr int kLong = 330;
  screen->start_changing();
  double frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto short_run = ffmpeg_grab_seconds(screen->display(), kShort);
    auto long_run = ffmpeg_grab_seconds(screen->display(), kLong);
    if (!short_run || !long_run || *long_run <= *short_run) {
      state.SkipWithError("ffmpeg x11grab did not run");
      break;
    }
    state.SetIterationTime(*long_run - *short_run);
    frames += kLong - kShort;
    seconds += *long_run - *short_run;
  }
  screen->stop_changing();
  if (seconds > 0) state.counters["fps"] = g_rates.ffmpeg = frames / seconds;
}
BENCHMARK(BM_FfmpegX11grabToRgba)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_PollingCapture(benchmark::State& state) {
  ChangingScreen* screen = ChangingScreen::get();
  if (screen == nullptr) return state.SkipWithError("Xvfb cannot start");
  auto backend = zk::media::open_x11_capture_backend(screen->display().c_str());
  if (!backend) return state.SkipWithError(backend.error().chained_text().c_str());
  const zk::media::MonitorInfo monitor{
      .handle = 0, .rect = {0, 0, 1920, 1080}, .primary = true, .edid = {}, .output_name = {}};
  for (auto _ : state) {
    auto picture = (*backend)->poll(monitor);
    if (!picture) {
      state.SkipWithError(picture.error().chained_text().c_str());
      break;
    }
    benchmark::DoNotOptimize(picture->pixels.data());
  }
}
BENCHMARK(BM_PollingCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_rates.ours > 0 && g_rates.ffmpeg > 0) {
    std::printf(
        "1080p capture of a changing screen: ours %.1f pictures a second, ffmpeg x11grab %.1f: "
        "ratio %.2f\n",
        g_rates.ours, g_rates.ffmpeg, g_rates.ours / g_rates.ffmpeg);
  }
  return 0;
}
