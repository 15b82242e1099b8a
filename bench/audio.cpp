// Sound codec speed: OpusEncoder::encode and OpusDecoder::decode beside bare opus_encode_float
// and opus_decode_float with the same settings, fed the same 20 ms frames in the same run and
// turn by turn, so both see the same machine. The summary prints frames per second and ratios.
#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "zk/media/opus_codec.hpp"

namespace {

using namespace zk::media;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBitrate = 96'000;  // the program's default sound bitrate
constexpr std::size_t kFrames = 50;         // one second, cycled

// Music-like: a chord with a slow tremolo on the left, a melody on the right, a little noise.
std::vector<std::vector<float>> sound_frames() {
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kCodecFrameFloats));
  std::uint32_t noise = 12345;
  for (std::size_t f = 0; f < kFrames; ++f) {
    for (std::size_t i = 0; i < kCodecFrameSamples; ++i) {
      const double t = static_cast<double>(f * kCodecFrameSamples + i) / kCodecSampleRate;
      const double two_pi = 2 * std::numbers::pi;
      const double chord = std::sin(two_pi * 261.6 * t) + std::sin(two_pi * 329.6 * t) +
                           std::sin(two_pi * 392.0 * t);
      const double melody = std::sin(two_pi * (440.0 + 110.0 * static_cast<double>(f % 5)) * t);
      noise = noise * 1664525u + 1013904223u;
      const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
      frames[f][2 * i] =
          static_cast<float>(0.2 * chord * (0.8 + 0.2 * std::sin(two_pi * 3 * t)) + hiss);
      frames[f][2 * i + 1] = static_cast<float>(0.4 * melody + hiss);
    }
  }
  return frames;
}

struct Rates {
  double wrapped_encode = 0, bare_encode = 0, wrapped_decode = 0, bare_decode = 0;
} g_rates;

// Frames per second of both sides, for the counters and the summary.
void report_rates(benchmark::State& state, Clock::duration wrapped_time, Clock::duration bare_time,
                  double& wrapped, double& bare) {
  const double count = static_cast<double>(state.iterations());
  wrapped = count / std::chrono::duration<double>(wrapped_time).count();
  bare = count / std::chrono::duration<double>(bare_time).count();
  state.counters["wrapped_fps"] = wrapped;
  state.counters["bare_fps"] = bare;
  state.counters["ratio"] = wrapped / bare;
}

::OpusEncoder* bare_encoder() {
  int code = 0;
  ::OpusEncoder* e = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &code);
  opus_encoder_ctl(e, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
  opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(8));
  opus_encoder_ctl(e, OPUS_SET_BITRATE(static_cast<opus_int32>(kBitrate)));
  return e;
}

void BM_EncodeBesideBareOpus(benchmark::State& state) {
  const auto frames = sound_frames();
  auto wrapped = zk::media::OpusEncoder::create(kBitrate);
  ::OpusEncoder* bare = bare_encoder();
  if (!wrapped || bare == nullptr) {
    state.SkipWithError("the encoders could not be made");
    return;
  }
  unsigned char packet[1500];
  Clock::duration wrapped_time{}, bare_time{};
  std::size_t n = 0;
  for (auto _ : state) {
    const auto& frame = frames[n % kFrames];
    // Which goes first alternates, so neither always finds the caches the other left.
    const bool bare_first = n++ % 2 == 0;
    if (bare_first) {
      const auto t = Clock::now();
      benchmark::DoNotOptimize(opus_encode_float(bare, frame.data(), 960, packet, sizeof packet));
      bare_time += Clock::now() - t;
    }
    const auto t0 = Clock::now();
    auto encoded = wrapped->encode(frame);
    wrapped_time += Clock::now() - t0;
    benchmark::DoNotOptimize(encoded);
    if (!bare_first) {
      const auto t = Clock::now();
      benchmark::DoNotOptimize(opus_encode_float(bare, frame.data(), 960, packet, sizeof packet));
      bare_time += Clock::now() - t;
    }
  }
  opus_encoder_destroy(bare);
  report_rates(state, wrapped_time, bare_time, g_rates.wrapped_encode, g_rates.bare_encode);
}

void BM_DecodeBesideBareOpus(benchmark::State& state) {
  const auto frames = sound_frames();
  auto encoder = zk::media::OpusEncoder::create(kBitrate);
  std::vector<std::vector<std::uint8_t>> packets;
  for (const auto& frame : frames)
    packets.push_back(*encoder->encode(frame));
  auto wrapped = zk::media::OpusDecoder::create();
  int code = 0;
  ::OpusDecoder* bare = opus_decoder_create(48000, 2, &code);
  if (!wrapped || bare == nullptr) {
    state.SkipWithError("the decoders could not be made");
    return;
  }
  std::vector<float> out(5760 * 2);
  Clock::duration wrapped_time{}, bare_time{};
  std::size_t n = 0;
  for (auto _ : state) {
    const auto& packet = packets[n % kFrames];
    const bool bare_first = n++ % 2 == 0;
    const auto bare_decode = [&] {
      const auto t = Clock::now();
      benchmark::DoNotOptimize(opus_decode_float(
          bare, packet.data(), static_cast<opus_int32>(packet.size()), out.data(), 5760, 0));
      bare_time += Clock::now() - t;
    };
    if (bare_first) bare_decode();
    const auto t0 = Clock::now();
    auto decoded = wrapped->decode(std::span<const std::uint8_t>(packet));
    wrapped_time += Clock::now() - t0;
    benchmark::DoNotOptimize(decoded);
    if (!bare_first) bare_decode();
  }
  opus_decoder_destroy(bare);
  report_rates(state, wrapped_time, bare_time, g_rates.wrapped_decode, g_rates.bare_decode);
}

BENCHMARK(BM_EncodeBesideBareOpus)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DecodeBesideBareOpus)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_rates.bare_encode > 0) {
    std::printf(
        "opus encode: OpusEncoder %.0f frames/s, bare %.0f frames/s: ratio %.3f (target "
        ">= 0.95)\n",
        g_rates.wrapped_encode, g_rates.bare_encode, g_rates.wrapped_encode / g_rates.bare_encode);
  }
  if (g_rates.bare_decode > 0) {
    std::printf(
        "opus decode: OpusDecoder %.0f frames/s, bare %.0f frames/s: ratio %.3f (target "
        ">= 0.95)\n",
        g_rates.wrapped_decode, g_rates.bare_decode, g_rates.wrapped_decode / g_rates.bare_decode);
  }
  return 0;
}
