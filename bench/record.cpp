// Recording speed on a 1920x1080 H.264 stream: the recorder (frames in, Matroska file finished)
// beside ffmpeg copying the same bytes into Matroska, in the same run. The summary prints both
// rates in MB/s (target: the recorder at least as fast as ffmpeg).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zk/client/record/recorder.hpp"
#include "zk/media/openh264_encoder.hpp"
#include "zk/testsupport/run_tool.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kFps = 30;
constexpr int kDistinct = 60;  // encoded once, then repeated
constexpr int kRepeats = 5;

struct Rates {
  double recorder = 0, ffmpeg = 0;
} g_rates;

// Busy, changing pictures, so that the frames are large as on a full-motion screen.
std::vector<std::uint8_t> busy_frame(int n) {
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(n + 1);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    seed = seed * 1664525u + 1013904223u;
    const std::size_t pixel = i / 4;
    const auto x = static_cast<std::uint32_t>(pixel % kWidth);
    const auto y = static_cast<std::uint32_t>(pixel / kWidth);
    px[i] = static_cast<std::uint8_t>((x + 4 * static_cast<std::uint32_t>(n)) ^ (seed >> 30));
    px[i + 1] = static_cast<std::uint8_t>(y + (seed >> 30));
    px[i + 2] = static_cast<std::uint8_t>((x * y) >> 6);
    px[i + 3] = 255;
  }
  return px;
}

struct Stream {
  std::vector<std::vector<std::uint8_t>> frames;  // Annex-B access units, in order
  std::size_t bytes = 0;
  fs::path file;  // the same bytes as one .h264 file for ffmpeg
};

const Stream& stream() {
  static const Stream s = [] {
    Stream out;
    zk::media::OpenH264EncoderOptions options;
    zk::media::OpenH264Encoder encoder(30'000'000, kFps, options);
    std::vector<std::vector<std::uint8_t>> distinct;
    for (int n = 0; n < kDistinct; ++n) {
      if (n % 30 == 0) encoder.force_keyframe();
      auto picture = encoder.encode(busy_frame(n), kWidth, kHeight);
      if (!picture) break;
      distinct.push_back(std::move(picture->data));
    }
    for (int r = 0; r < kRepeats; ++r)
      for (const auto& f : distinct) {
        out.frames.push_back(f);
        out.bytes += f.size();
      }
    out.file = fs::temp_directory_path() / fmt::format("zk_bench_record_{}.h264", ::getpid());
    std::ofstream file(out.file, std::ios::binary);
    for (const auto& f : out.frames)
      file.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return out;
  }();
  return s;
}

fs::path bench_folder() {
  return fs::temp_directory_path() / fmt::format("zk_bench_record_{}", ::getpid());
}

void BM_Recorder(benchmark::State& state) {
  const Stream& s = stream();
  if (s.frames.empty()) {
    state.SkipWithError("the encoder made no stream");
    return;
  }
  fs::create_directories(bench_folder());
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::time_point(std::chrono::hours(1));
    const auto began = Clock::now();
    // Frames come as fast as the loop runs, far above any network's rate: the queue may hold the
    // whole stream, so that what is measured is the writing.
    zk::client::record::RecorderOptions options;
    options.queue_limit = s.bytes + 1;
    auto recorder = zk::client::record::Recorder::start(bench_folder(), "Zorvik bench", options);
    if (!recorder) {
      state.SkipWithError("cannot start a recording");
      return;
    }
    for (std::size_t n = 0; n < s.frames.size(); ++n) {
      const auto now = t0 + std::chrono::milliseconds(n * 1000 / kFps);
      if (recorder->write_video(s.frames[n], kWidth, kHeight, now)) {
        state.SkipWithError("the recording failed");
        return;
      }
    }
    auto path = recorder->stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!path) {
      state.SkipWithError("the recording failed");
      return;
    }
    fs::remove(*path);
    state.SetIterationTime(seconds);
    g_rates.recorder = static_cast<double>(s.bytes) / seconds / 1e6;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
  state.counters["MB/s"] = g_rates.recorder;
}

void BM_FfmpegCopy(benchmark::State& state) {
  const Stream& s = stream();
  fs::create_directories(bench_folder());
  const fs::path out = bench_folder() / "ffmpeg.mkv";
  for (auto _ : state) {
    const auto began = Clock::now();
    auto run =
        zk::testsupport::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "h264", "-i",
                                   s.file.string(), "-c", "copy", "-f", "matroska", out.string()});
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!run.started || run.status != 0) {
      state.SkipWithError("ffmpeg is not installed or failed");
      return;
    }
    state.SetIterationTime(seconds);
    g_rates.ffmpeg = static_cast<double>(s.bytes) / seconds / 1e6;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
  state.counters["MB/s"] = g_rates.ffmpeg;
}

BENCHMARK(BM_Recorder)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_FfmpegCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_folder(), ec);
  fs::remove(stream().file, ec);
  if (g_rates.recorder > 0 && g_rates.ffmpeg > 0) {
    std::printf(
        "recording: recorder %.1f MB/s, ffmpeg -c copy to Matroska %.1f MB/s: ratio %.2f (target "
        ">= 1) on %.1f MB of 1920x1080 H.264\n",
        g_rates.recorder, g_rates.ffmpeg, g_rates.recorder / g_rates.ffmpeg,
        static_cast<double>(stream().bytes) / 1e6);
  }
  return 0;
}
