// Video encoding and decoding speed at 1920x1080 on screen-like pictures (text and a moving
// window): the whole encode path (conversion and the front) beside the bare OpenH264 encoder
// fed ready I420 pictures with the same settings, and beside ffmpeg's libx264; decoding beside
// ffmpeg decoding the same stream. The summary prints the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zk/media/openh264_decoder.hpp"
#include "zk/media/openh264_encoder.hpp"
#include "zk/media/openh264_params.hpp"
#include "zk/media/video_encoder.hpp"
#include "zk/media/yuv_i420.hpp"

namespace {

using namespace zk::media;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kBitrate = 8'000'000;
constexpr std::uint32_t kFps = 60;
constexpr int kFrames = 24;  // distinct pictures, cycled

std::vector<std::uint8_t> screen_frame(int n) {
  std::vector<std::uint8_t> px(std::size_t{kWidth} * kHeight * 4);
  const std::uint32_t win_x = 100 + 16 * static_cast<std::uint32_t>(n);
  const std::uint32_t win_y = 80 + 6 * static_cast<std::uint32_t>(n);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * kWidth + x) * 4];
      std::uint8_t r = 32, g = 96, b = static_cast<std::uint8_t>(128 + y * 64 / kHeight);
      if (y >= kHeight - 40) r = g = b = 40;  // task bar
      // Desktop icons with labels.
      if (x < 120 && (y % 110) < 70 && (x % 120) > 30 && (x % 120) < 90) r = 200, g = 180, b = 60;
      const bool in_window = x >= win_x && x < win_x + 900 && y >= win_y && y < win_y + 600;
      if (in_window) {
        r = g = b = 250;
        if (y < win_y + 28) r = 60, g = 90, b = 160;  // title bar
        const std::uint32_t line = (y - win_y) % 18;
        const std::uint32_t col = x - win_x;
        // Rows of "glyphs": 7-pixel cells with gaps, word breaks every few cells.
        if (y > win_y + 40 && line >= 3 && line < 14 && col > 12 && col < 880 &&
            (col / 7) % 9 != 8 && ((col * 31 + line * 17 + (y / 18) * 7) % 11) < 6) {
          r = g = b = 20;
        }
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  return px;
}

const std::vector<std::vector<std::uint8_t>>& frames() {
  static const auto all = [] {
    std::vector<std::vector<std::uint8_t>> out;
    for (int n = 0; n < kFrames; ++n)
      out.push_back(screen_frame(n));
    return out;
  }();
  return all;
}

const std::vector<I420Picture>& i420_frames() {
  static const auto all = [] {
    std::vector<I420Picture> out;
    for (const auto& f : frames())
      out.push_back(rgba_to_i420(f, kWidth, kHeight));
    return out;
  }();
  return all;
}

std::uint16_t threads() {
  return encoder_thread_count_from_environment();
}

LogSinks quiet() {
  return LogSinks{{}, {}, {}};
}

struct Rates {
  double whole = 0, bare = 0, x264 = 0, decode = 0, ffmpeg_decode = 0;
} g_rates;

std::vector<std::vector<std::uint8_t>> g_stream;  // packets of the whole-path run

double fps_of(const benchmark::State& state, double seconds) {
  return seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
}

void BM_RgbaToI420(benchmark::State& state) {
  const auto& f = frames();
  I420Picture out;
  std::size_t n = 0;
  for (auto _ : state) {
    rgba_to_i420(f[n++ % f.size()], kWidth, kHeight, out);
    benchmark::DoNotOptimize(out.data.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The bare library with the program's settings, set in the program's order: the table, a first
// picture, then the slices through the option call.
class BareEncoder {
 public:
  bool open(const I420Picture& first) {
    if (WelsCreateSVCEncoder(&encoder_) != 0 || encoder_ == nullptr) return false;
    SEncParamExt p;
    std::memset(&p, 0, sizeof p);
    encoder_->GetDefaultParams(&p);
    zk::media::fill_encoder_params(p, kWidth, kHeight, kBitrate, kFps, false);
    if (encoder_->InitializeExt(&p) != 0) return false;
    int trace = 0;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    encode(first);
    const std::uint16_t t = threads();
    if (t >= 2 && kHeight >= 32u * t) {
      SEncParamExt q;
      std::memset(&q, 0, sizeof q);
      encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &q);
      zk::media::set_encoder_slices(q, t);
      encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &q);
    }
    return true;
  }

  ~BareEncoder() {
    if (encoder_ == nullptr) return;
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
  }

  // Copies the NAL units out, as the program does.
  std::size_t encode(const I420Picture& pic) {
    SSourcePicture src;
    std::memset(&src, 0, sizeof src);
    src.iColorFormat = videoFormatI420;
    src.iStride[0] = kWidth;
    src.iStride[1] = src.iStride[2] = kWidth / 2;
    src.pData[0] = const_cast<unsigned char*>(pic.y());
    src.pData[1] = const_cast<unsigned char*>(pic.u());
    src.pData[2] = const_cast<unsigned char*>(pic.v());
    src.iPicWidth = kWidth;
    src.iPicHeight = kHeight;
    // Milliseconds of real time, as the program stamps its pictures.
    src.uiTimeStamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start_)
                          .count();
    std::memset(&info_, 0, sizeof info_);
    encoder_->EncodeFrame(&src, &info_);
    bytes_.clear();
    for (int l = 0; l < info_.iLayerNum; ++l) {
      const SLayerBSInfo& layer = info_.sLayerInfo[l];
      int length = 0;
      for (int k = 0; k < layer.iNalCount; ++k)
        length += layer.pNalLengthInByte[k];
      bytes_.insert(bytes_.end(), layer.pBsBuf, layer.pBsBuf + length);
    }
    return bytes_.size();
  }

 private:
  ISVCEncoder* encoder_ = nullptr;
  SFrameBSInfo info_;
  std::vector<std::uint8_t> bytes_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Both encoders take turns picture by picture, so a busy machine slows both alike.
void BM_EncodeWholePathBesideBareOpenH264(benchmark::State& state) {
  const auto& rgba = frames();
  const auto& i420 = i420_frames();
  VideoEncoderOptions options;
  options.log = quiet();
  options.encoder_setting = std::optional<std::string>("software");
  options.software.threads = threads();
  // The bare encoder has no slow rule; the comparison keeps screen-content mode on both sides.
  options.software.slow_threshold = std::chrono::hours(1);
  VideoEncoder whole(kBitrate, kFps, false, std::move(options));
  BareEncoder bare;
  // First pictures make the instances and set the slices, outside the timing; the whole path's
  // IDR picture starts the stream the decoding benchmarks use.
  auto first = whole.encode(rgba[0], kWidth, kHeight);
  if (!first || !bare.open(i420[0])) {
    state.SkipWithError("the encoders could not be made");
    return;
  }
  g_stream.clear();
  g_stream.push_back(std::move(first->data));
  using Clock = std::chrono::steady_clock;
  Clock::duration whole_time{}, bare_time{};
  std::size_t n = 1;
  for (auto _ : state) {
    const std::size_t k = n++ % rgba.size();
    // Which goes first alternates, so neither always finds the caches the other left.
    const bool bare_first = n % 2 == 0;
    if (bare_first) {
      const auto t = Clock::now();
      benchmark::DoNotOptimize(bare.encode(i420[k]));
      bare_time += Clock::now() - t;
    }
    const auto t0 = Clock::now();
    auto picture = whole.encode(rgba[k], kWidth, kHeight);
    whole_time += Clock::now() - t0;
    if (!bare_first) {
      const auto t = Clock::now();
      benchmark::DoNotOptimize(bare.encode(i420[k]));
      bare_time += Clock::now() - t;
    }
    if (!picture) {
      state.SkipWithError(picture.error().chained_text().c_str());
      return;
    }
    if (g_stream.size() < 4 * kFrames) g_stream.push_back(std::move(picture->data));
  }
  const double pictures = static_cast<double>(state.iterations());
  g_rates.whole = pictures / std::chrono::duration<double>(whole_time).count();
  g_rates.bare = pictures / std::chrono::duration<double>(bare_time).count();
  state.counters["whole_fps"] = g_rates.whole;
  state.counters["bare_fps"] = g_rates.bare;
  state.counters["ratio"] = g_rates.whole / g_rates.bare;
}

// Runs `command`, feeding it `feed` (when given); the wall time in seconds, or a negative value.
double run_timed(const std::string& command, const std::function<bool(FILE*)>& feed) {
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = ::popen(command.c_str(), feed ? "w" : "r");
  if (pipe == nullptr) return -1;
  bool ok = true;
  if (feed) {
    ok = feed(pipe);
  } else {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
    }
  }
  const int status = ::pclose(pipe);
  if (!ok || status != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool have_ffmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

void BM_FfmpegX264(benchmark::State& state) {
  if (!have_ffmpeg()) {
    state.SkipWithError("ffmpeg is not installed");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const std::string command = fmt::format(
      "ffmpeg -v error -f rawvideo -pix_fmt rgba -s {}x{} -r {} -i - -c:v libx264 -preset "
      "ultrafast -tune zerolatency -b:v {} -f null -",
      kWidth, kHeight, kFps, kBitrate);
  for (auto _ : state) {
    const double seconds = run_timed(command, [count](FILE* pipe) {
      for (int n = 0; n < count; ++n) {
        const auto& f = frames()[n % kFrames];
        if (std::fwrite(f.data(), 1, f.size(), pipe) != f.size()) return false;
      }
      return true;
    });
    if (seconds < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(seconds);
    g_rates.x264 = count / seconds;
  }
  state.counters["fps"] = g_rates.x264;
}

std::filesystem::path stream_file() {
  return std::filesystem::temp_directory_path() / fmt::format("zk_bench_video_{}.h264", ::getpid());
}

void BM_Decode(benchmark::State& state) {
  if (g_stream.empty()) {
    state.SkipWithError("no stream: the encoding benchmark did not run");
    return;
  }
  auto decoder = VideoDecoder::create();
  if (!decoder) {
    state.SkipWithError(decoder.error().chained_text().c_str());
    return;
  }
  std::size_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (n == g_stream.size()) {
      // Start again from the first (IDR) picture with a fresh decoder.
      state.PauseTiming();
      decoder = VideoDecoder::create();
      n = 0;
      state.ResumeTiming();
    }
    auto picture = (*decoder).decode(g_stream[n++]);
    if (!picture) {
      state.SkipWithError(picture.error().chained_text().c_str());
      return;
    }
    benchmark::DoNotOptimize(picture->has_value());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_rates.decode = fps_of(state, seconds);
  state.counters["fps"] = g_rates.decode;
}

void BM_FfmpegDecode(benchmark::State& state) {
  if (!have_ffmpeg() || g_stream.empty()) {
    state.SkipWithError("ffmpeg is not installed or there is no stream");
    return;
  }
  const auto path = stream_file();
  {
    std::ofstream out(path, std::ios::binary);
    for (const auto& p : g_stream)
      out.write(reinterpret_cast<const char*>(p.data()), p.size());
  }
  // RGBA out, like the program's decoder.
  const std::string command =
      fmt::format("ffmpeg -v error -f h264 -i '{}' -pix_fmt rgba -f null -", path.string());
  for (auto _ : state) {
    const double seconds = run_timed(command, {});
    if (seconds < 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    state.SetIterationTime(seconds);
    g_rates.ffmpeg_decode = static_cast<double>(g_stream.size()) / seconds;
  }
  std::filesystem::remove(path);
  state.counters["fps"] = g_rates.ffmpeg_decode;
}

BENCHMARK(BM_RgbaToI420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWholePathBesideBareOpenH264)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(6.0)
    ->UseRealTime();
BENCHMARK(BM_FfmpegX264)->Arg(240)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FfmpegDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_rates.whole > 0 && g_rates.bare > 0) {
    std::printf(
        "video encode: whole path %.1f fps, bare OpenH264 %.1f fps: ratio %.3f (target "
        ">= 0.95); ffmpeg libx264 %.1f fps\n",
        g_rates.whole, g_rates.bare, g_rates.whole / g_rates.bare, g_rates.x264);
  }
  if (g_rates.decode > 0) {
    std::printf("video decode: OpenH264 to RGBA %.1f fps, ffmpeg %.1f fps\n", g_rates.decode,
                g_rates.ffmpeg_decode);
  }
  return 0;
}
