// A session's video path at 1920x1080: frames through the frame queue, the decode thread's
// decoder, the published picture and the acknowledgement, beside the bare H.264 decoder and
// ffmpeg decoding the same stream to RGBA, in one run. The summary prints the frame rates
// (target: the session's path at least 0.95 of the bare decoder).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "zk/client/client_env.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/client/video_decode.hpp"
#include "zk/media/openh264_decoder.hpp"
#include "zk/media/openh264_encoder.hpp"
#include "zk/testsupport/run_tool.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kFrames = 90;

struct Rates {
  double session = 0, bare = 0, ffmpeg = 0;
  // Frames per second of processor time: what a loaded machine's other work does not change.
  double session_cpu = 0, bare_cpu = 0;
} g_rates;

double cpu_seconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Pass {
  double wall = -1;
  double cpu = 0;
};

// A desktop with a window moving across it and a block of changing "text".
std::vector<std::uint8_t> desktop(int n) {
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  const std::uint32_t wx = 100 + 12 * static_cast<std::uint32_t>(n);
  const std::uint32_t wy = 80 + 5 * static_cast<std::uint32_t>(n);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * kWidth + x) * 4];
      std::uint8_t v = static_cast<std::uint8_t>(40 + y * 100 / kHeight);
      if (x >= wx && x < wx + 800 && y >= wy && y < wy + 500)
        v = ((x * 7 + y * 13 + static_cast<std::uint32_t>(n) * 5) % 23) < 9 ? 20 : 245;
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(v / 2 + 40);
      p[2] = static_cast<std::uint8_t>(255 - v);
      p[3] = 255;
    }
  }
  return px;
}

struct Stream {
  std::vector<std::vector<std::uint8_t>> frames;  // starts with an IDR picture
  fs::path file;
};

const Stream& stream() {
  static const Stream s = [] {
    Stream out;
    zk::media::OpenH264Encoder encoder(8'000'000, 60);
    for (int n = 0; n < kFrames; ++n) {
      auto picture = encoder.encode(desktop(n), kWidth, kHeight);
      if (!picture) break;
      out.frames.push_back(std::move(picture->data));
    }
    out.file =
        fs::temp_directory_path() / fmt::format("zk_bench_client_decode_{}.h264", ::getpid());
    std::ofstream file(out.file, std::ios::binary);
    for (const auto& f : out.frames)
      file.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return out;
  }();
  return s;
}

// One pass over the stream with a new decoder (a stream starts at its IDR).
Pass bare_pass(const Stream& s) {
  auto decoder = zk::media::VideoDecoder::create();
  if (!decoder) return {};
  const double cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = Clock::now();
  for (const auto& f : s.frames)
    benchmark::DoNotOptimize(decoder->decode(f));
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu};
}

// The session's path: the loop's end of the frame queue, "zorvik-decode" with the program's
// decoder, the picture slots and every acknowledgement taken off the outgoing queue.
Pass session_pass(const Stream& s, const std::shared_ptr<zk::client::ClientEnv>& environment) {
  auto shared = std::make_shared<zk::client::SessionShared>();
  auto [frames_tx, frames_rx] = zk::client::make_frame_queue();
  auto [out_tx, out_rx] = zk::base::make_queue<zk::proto::ControllerToHost>();
  auto inputs = std::make_shared<zk::client::DecodeThreadInputs>(
      zk::client::DecodeThreadInputs{std::move(frames_rx), "bench", environment, shared, [] {},
                                     std::move(out_tx), zk::client::system_clock()});
  std::thread thread([inputs] { zk::client::video_decode_loop(std::move(*inputs)); });
  clockid_t decode_clock{};
  ::pthread_getcpuclockid(thread.native_handle(), &decode_clock);
  const double main_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const double decode_cpu = cpu_seconds(decode_clock);
  const auto start = Clock::now();
  std::uint64_t number = 0;
  for (const auto& f : s.frames) {
    ++number;
    frames_tx.offer(number, f, number == 1);
  }
  std::size_t acks = 0;
  while (acks < s.frames.size()) {
    auto message = out_rx.pop_wait();
    if (!message) break;
    if (std::holds_alternative<zk::proto::to_host::VideoAck>(*message)) ++acks;
  }
  const Pass pass{
      std::chrono::duration<double>(Clock::now() - start).count(),
      cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_cpu + cpu_seconds(decode_clock) - decode_cpu};
  frames_tx = zk::client::FrameSender();
  thread.join();
  return shared->frames_decoded.load() == s.frames.size() ? pass : Pass{};
}

// The two take turns pass by pass, so a busy machine slows both alike.
void BM_SessionPathBesideBareDecoder(benchmark::State& state) {
  const Stream& s = stream();
  auto environment = std::make_shared<zk::client::ClientEnv>();
  Pass bare, session{0, 0};
  bare.wall = 0;
  std::size_t n = 0;
  for (auto _ : state) {
    const bool bare_first = n++ % 2 == 0;
    Pass b = bare_first ? bare_pass(s) : Pass{};
    const Pass p = session_pass(s, environment);
    if (!bare_first) b = bare_pass(s);
    if (b.wall < 0 || p.wall < 0) {
      state.SkipWithError("a pass did not decode every frame");
      return;
    }
    bare.wall += b.wall;
    bare.cpu += b.cpu;
    session.wall += p.wall;
    session.cpu += p.cpu;
    state.SetIterationTime(b.wall + p.wall);
  }
  const double frames = static_cast<double>(state.iterations() * s.frames.size());
  g_rates.bare = frames / bare.wall;
  g_rates.session = frames / session.wall;
  g_rates.bare_cpu = frames / bare.cpu;
  g_rates.session_cpu = frames / session.cpu;
  state.counters["session_fps"] = g_rates.session;
  state.counters["bare_fps"] = g_rates.bare;
  state.counters["ratio"] = g_rates.session / g_rates.bare;
}

void BM_FfmpegDecode(benchmark::State& state) {
  const Stream& s = stream();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto run = zk::testsupport::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i",
                                          s.file.string(), "-pix_fmt", "rgba", "-f", "null", "-"});
    const double pass = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run.started || run.status != 0) {
      state.SkipWithError("ffmpeg could not decode the stream");
      return;
    }
    seconds += pass;
    state.SetIterationTime(pass);
  }
  g_rates.ffmpeg = static_cast<double>(state.iterations() * s.frames.size()) / seconds;
  state.counters["fps"] = g_rates.ffmpeg;
}

BENCHMARK(BM_SessionPathBesideBareDecoder)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(4.0);
BENCHMARK(BM_FfmpegDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove(stream().file, ec);
  if (g_rates.session > 0 && g_rates.bare > 0) {
    std::printf(
        "client decode: session path %.1f fps, bare decoder %.1f fps: ratio %.2f (target >= "
        "0.95); per processor second %.1f and %.1f: ratio %.2f; ffmpeg to RGBA %.1f fps; %zu "
        "frames of 1920x1080\n",
        g_rates.session, g_rates.bare, g_rates.session / g_rates.bare, g_rates.session_cpu,
        g_rates.bare_cpu, g_rates.session_cpu / g_rates.bare_cpu, g_rates.ffmpeg,
        stream().frames.size());
  }
  return 0;
}
