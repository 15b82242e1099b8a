#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zk/media/opus_codec.hpp"
#include "zk/media/pulse_audio.hpp"
#include "zk/media/resampler.hpp"
#include "zk/media/sound_devices.hpp"
#include "zk/testsupport/pulse_server.hpp"
#include "zk/testsupport/sound_match.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::best_lag;
using testsupport::Floats;
using testsupport::PulseServer;
using testsupport::snr_db;

constexpr double kLeftHz = 1000;
constexpr double kRightHz = 1500;

// 20 ms of the test tones at 48 kHz stereo, starting at frame `first`.
Floats tone_frame(std::size_t first) {
  Floats out(kCodecFrameFloats);
  for (std::size_t i = 0; i < kCodecFrameSamples; ++i) {
    const double t = static_cast<double>(first + i) / kCodecSampleRate;
    out[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kLeftHz * t));
    out[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kRightHz * t));
  }
  return out;
}

// Chunks as the host's sound thread sees them, each with the time it arrived.
using ChunkReader = testsupport::ChunkReader<base::Receiver<SampleChunk>, SampleChunk>;

class PulseSoundTest : public ::testing::Test {
 protected:
  void start_server(const std::string& format, std::uint32_t rate) {
    auto started = PulseServer::start({.format = format, .rate = rate});
    if (!started)
      GTEST_SKIP() << "pulseaudio cannot start here: " << started.error().chained_text();
    server.emplace(std::move(*started));
    layer = pulse_audio_layer(server->server());
  }

  // Plays 200 ms of silence, then 1.5 s of the tones through an AudioOutput, captures the sink's
  // monitor meanwhile, and checks the sound that comes back through the resampler and the codec.
  void round_trip(std::uint32_t rate) {
    auto output = AudioOutput::start({.layer = layer});
    ASSERT_TRUE(output) << output.error().chained_text();
    EXPECT_EQ(output->sample_rate(), rate);
    EXPECT_EQ(output->channels(), 2);

    auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
    auto capture = open_loopback_capture(*layer, std::move(sender));
    ASSERT_TRUE(capture) << capture.error().chained_text();
    EXPECT_EQ(capture->sample_rate, rate);
    EXPECT_EQ(capture->channels, 2);
    // A null sink renders its first block, two seconds long, before it takes the short
    // latencies asked for: the test starts once sound flows.
    ASSERT_TRUE(receiver.pop_wait_for(30s)) << "the monitor delivers nothing";
    std::optional<ChunkReader> reader(std::in_place, std::move(receiver));

    // Pushed in real time, 20 ms at a time, as decoded packets arrive; the first 100 ms of
    // silence at once, as the player's cushion against a busy machine.
    const std::size_t silent_frames = 10, tone_frames = 100;
    Clock::time_point tone_start;
    auto next = Clock::now();
    for (std::size_t n = 0; n < silent_frames + tone_frames; ++n) {
      if (n >= 5) std::this_thread::sleep_until(next);
      if (n == silent_frames) tone_start = Clock::now();
      output->push(n < silent_frames ? Floats(kCodecFrameFloats, 0.0f)
                                     : tone_frame((n - silent_frames) * kCodecFrameSamples));
      next += 20ms;
    }
    std::this_thread::sleep_until(next + 300ms);
    const auto chunks = reader->take();
    reader.reset();
    ASSERT_FALSE(chunks.empty());

    // Push to capture: the first loud chunk.
    std::optional<Clock::time_point> heard;
    for (const auto& [when, chunk] : chunks) {
      for (float v : chunk)
        if (std::fabs(v) > 0.1f) heard = when;
      if (heard) break;
    }
    ASSERT_TRUE(heard) << "the tones never came back";
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*heard - tone_start);
    EXPECT_LT(delay.count(), 300);
    RecordProperty("push_to_capture_ms", std::to_string(delay.count()));

    // Host side: to 48 kHz stereo, 20 ms frames, encoded; controller side: decoded.
    auto resampler = Resampler::create(capture->sample_rate, capture->channels, 48000, 2);
    ASSERT_TRUE(resampler);
    Floats at_48k;
    for (const auto& [when, chunk] : chunks)
      resampler->process(chunk, at_48k);
    auto encoder = OpusEncoder::create(64'000);
    auto decoder = OpusDecoder::create();
    ASSERT_TRUE(encoder && decoder);
    Floats decoded;
    for (std::size_t at = 0; at + kCodecFrameFloats <= at_48k.size(); at += kCodecFrameFloats) {
      auto packet = encoder->encode(std::span(at_48k).subspan(at, kCodecFrameFloats));
      ASSERT_TRUE(packet);
      auto samples = decoder->decode(std::span<const std::uint8_t>(*packet));
      ASSERT_TRUE(samples);
      decoded.insert(decoded.end(), samples->begin(), samples->end());
    }

    // The reference: the tones from their first frame on.
    Floats reference;
    for (std::size_t n = 0; n < tone_frames; ++n) {
      const Floats f = tone_frame(n * kCodecFrameSamples);
      reference.insert(reference.end(), f.begin(), f.end());
    }
    std::size_t onset = 0;
    while (2 * onset + 1 < decoded.size() && std::fabs(decoded[2 * onset]) < 0.1f &&
           std::fabs(decoded[2 * onset + 1]) < 0.1f)
      ++onset;
    // A steady 500 ms somewhere from 200 ms into the tones: a loaded machine may starve the
    // player for a moment. On steady tones only the lag within one period matters.
    const std::size_t frames = 24000;
    double best_left = -1e9, best_right = -1e9;
    for (std::size_t from = 9600; from + frames + 1000 <= reference.size() / 2; from += 4800) {
      double snr[2];
      for (int channel = 0; channel < 2; ++channel) {
        const auto lag = best_lag(reference, decoded, onset, 96, from, frames, channel);
        ASSERT_TRUE(lag) << "too little came back";
        snr[channel] = snr_db(reference, decoded, *lag, from, frames, channel);
      }
      if (std::min(snr[0], snr[1]) > std::min(best_left, best_right))
        best_left = snr[0], best_right = snr[1];
    }
    EXPECT_GT(best_left, 15.0);
    EXPECT_GT(best_right, 15.0);
    RecordProperty("snr_left_db", std::to_string(best_left));
    RecordProperty("snr_right_db", std::to_string(best_right));
  }

  std::optional<PulseServer> server;
  std::shared_ptr<AudioLayer> layer;
};

TEST_F(PulseSoundTest, TonesComeBackFromA16BitSinkAt44100) {
  start_server("s16le", 44100);
  round_trip(44100);
}

TEST_F(PulseSoundTest, TonesComeBackFromAFloatSinkAt48000) {
  start_server("float32le", 48000);
  round_trip(48000);
}

TEST_F(PulseSoundTest, AReaderThatStopsLosesChunksAndNothingFails) {
  start_server("float32le", 48000);
  auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
  auto capture = open_loopback_capture(*layer, std::move(sender));
  ASSERT_TRUE(capture) << capture.error().chained_text();
  ASSERT_TRUE(receiver.pop_wait_for(30s)) << "the monitor delivers nothing";
  // About 15 ms a chunk: the queue fills within a second, a loaded server's within many; a few
  // chunks' time more would show any chunk past the cap.
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;
       receiver.size() < 64 && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  int waiting = 0;
  while (receiver.try_pop())
    ++waiting;
  EXPECT_EQ(waiting, 64);
  // Capture goes on once there is room again.
  EXPECT_TRUE(receiver.pop_wait_for(30s));
  EXPECT_FALSE(receiver.disconnected());
}

TEST(PulseSound, NoServerMeansNoDevice) {
  auto layer = pulse_audio_layer("unix:/nonexistent/zorvik/native");
  EXPECT_EQ(layer->default_output_device(), nullptr);
  auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
  auto capture = open_loopback_capture(*layer, std::move(sender));
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().chained_text(), "no default sound output");
  auto output = AudioOutput::start({.layer = layer});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().chained_text(), "no sound output");
}

}  // namespace
}  // namespace zk::media
