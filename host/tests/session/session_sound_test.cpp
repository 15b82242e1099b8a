// This computer's sound for the controller: the silence gate, the thread's start and its answer,
// the conversion of the device's format to 20 ms stereo frames, and a session that shares what
// a PulseAudio null sink plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "session_harness.hpp"
#include "zk/media/memory_sound.hpp"
#include "zk/media/opus_codec.hpp"
#include "zk/media/pulse_audio.hpp"
#include "zk/media/sound_devices.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/pulse_server.hpp"
#include "zorvik/host/audio/sound_sharing.hpp"

namespace zorvik::host::audio {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
using Floats = std::vector<float>;

Floats constant_frame(float level) {
  return Floats(zk::media::kCodecFrameFloats, level);
}

TEST(SoundGate, AFrameIsSoundOnlyAboveThreeTenThousandths) {
  struct Case {
    float loudest;
    bool silent;
  };
  const Case cases[] = {{0.0f, true},
                        {0.0003f, true},
                        {-0.0003f, true},
                        {0.00031f, false},
                        {-0.00031f, false},
                        {1.0f, false},
                        {std::numeric_limits<float>::quiet_NaN(), true}};
  for (const Case& c : cases) {
    Floats frame(zk::media::kCodecFrameFloats, 0.0f);
    frame[777] = c.loudest;
    EXPECT_EQ(frame_is_silent(frame), c.silent) << c.loudest;
  }
}

// The scripted device's stream and the session's queue, as the sound thread meets them.
struct ScriptedSharing {
  explicit ScriptedSharing(zk::media::DeviceConfig config) {
    sound->config = config;
    parts.layer = std::make_shared<zk::media::ScriptedAudioLayer>(sound);
    parts.raise_priority = false;
  }

  std::vector<tc::Audio> wait_packets(std::size_t count) {
    while (packets.size() < count) {
      auto m = messages_rx.pop_wait_for(20s);
      if (!m) break;
      packets.push_back(std::get<tc::Audio>(*m));
    }
    return packets;
  }

  std::shared_ptr<zk::media::ScriptedSound> sound = std::make_shared<zk::media::ScriptedSound>();
  SoundParts parts;
  std::pair<MessageSender, MessageReceiver> queue =
      zk::base::make_queue<zk::proto::HostToController>();
  MessageSender& messages = queue.first;
  MessageReceiver& messages_rx = queue.second;
  std::vector<tc::Audio> packets;
};

TEST(SoundSharing, SendsSoundAndTheTenSilentFramesAfterItNumberedFromOne) {
  zk::testsupport::LogCapture log;
  ScriptedSharing s({2, 48000, zk::media::SampleFormat::F32});
  auto sharing = start_sound_sharing(96'000, s.messages, s.parts);
  ASSERT_TRUE(sharing) << sharing.error().chained_text();
  EXPECT_EQ(log.matching("capturing the sound (48000 Hz, 2 channel(s))").size(), 1u);
  EXPECT_EQ(log.matching("sending the sound at 96 kbit/s").size(), 1u);

  // Silence at the start sends nothing, 0.0003 being silence; 0.00031 is sound. After it ten
  // silent frames go, then nothing until the next sound.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(s.sound->deliver(constant_frame(0.0003f)));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(s.sound->deliver(constant_frame(0.00031f)));
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(s.sound->deliver(constant_frame(0.0f)));
  // The bitrate changes in silence and takes effect at the next frame encoded.
  (*sharing)->set_bitrate(32'000);
  ASSERT_TRUE(s.sound->deliver(constant_frame(0.5f)));

  const auto packets = s.wait_packets(16);
  ASSERT_EQ(packets.size(), 16u);
  auto decoder = zk::media::OpusDecoder::create();
  ASSERT_TRUE(decoder);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].seq, i + 1);
    EXPECT_LE(packets[i].data.size(), zk::media::kCodecMaxPacketBytes);
    auto decoded = decoder->decode(std::span<const std::uint8_t>(packets[i].data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), zk::media::kCodecFrameFloats);
  }
  EXPECT_EQ(log.matching("remote audio now at 32 kbit/s").size(), 1u);

  // Dropping the handle stops the thread and waits for it; the stream goes with it.
  sharing->reset();
  EXPECT_EQ(s.sound->streams_dropped(), 1);
  EXPECT_FALSE(s.messages_rx.try_pop());
}

TEST(SoundSharing, PacketsAreDroppedWhileTheControllerIsBehind) {
  ScriptedSharing s({2, 48000, zk::media::SampleFormat::F32});
  // The controller has not taken what waits: the queue is at its cap.
  for (std::size_t i = 0; i < kMessageQueueCap; ++i)
    s.messages.push(tc::Pong{i});
  auto sharing = start_sound_sharing(96'000, s.messages, s.parts);
  ASSERT_TRUE(sharing) << sharing.error().chained_text();
  // Two seconds of sound while it is behind: none of it is queued.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(s.sound->deliver(constant_frame(0.5f)));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.messages_rx.size(), kMessageQueueCap);
  // Once it has caught up, the next packet is the first it finds after what waited, numbered
  // past the dropped ones so that it hears the gap.
  for (std::size_t i = 0; i < kMessageQueueCap; ++i) {
    auto m = s.messages_rx.try_pop();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<tc::Pong>(*m)) << i;
  }
  ASSERT_TRUE(s.sound->deliver(constant_frame(0.5f)));
  auto next = s.messages_rx.pop_wait_for(20s);
  ASSERT_TRUE(next);
  ASSERT_TRUE(std::holds_alternative<tc::Audio>(*next));
  EXPECT_GT(std::get<tc::Audio>(*next).seq, 1u);
  sharing->reset();
}

TEST(SoundSharing, ADeviceAt44100HzMonoGivesWhole20msStereoFrames) {
  ScriptedSharing s({1, 44100, zk::media::SampleFormat::F32});
  auto sharing = start_sound_sharing(64'000, s.messages, s.parts);
  ASSERT_TRUE(sharing) << sharing.error().chained_text();
  // One second of a 440 Hz tone in chunks of 30 ms, which do not divide a frame.
  std::size_t at = 0;
  for (int chunk = 0; chunk < 35; ++chunk) {
    Floats samples(1323);
    for (float& v : samples)
      v = 0.5f * std::sin(2 * std::numbers::pi_v<float> * 440.0f * float(at++) / 44100.0f);
    ASSERT_TRUE(s.sound->deliver(samples));
  }
  // 35 x 1323 samples at 44.1 kHz are 1.05 s: 52 whole frames, the rest carried over.
  const auto packets = s.wait_packets(52);
  ASSERT_EQ(packets.size(), 52u);
  auto decoder = zk::media::OpusDecoder::create();
  ASSERT_TRUE(decoder);
  for (const auto& p : packets) {
    auto decoded = decoder->decode(std::span<const std::uint8_t>(p.data));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 2 * zk::media::kCodecFrameSamples);
  }
  sharing->reset();
  EXPECT_FALSE(s.messages_rx.try_pop()) << "more than 52 frames";
}

// A sound system that does not answer until the test lets it.
class HangingLayer final : public zk::media::AudioLayer {
 public:
  explicit HangingLayer(std::shared_ptr<zk::media::ScriptedSound> sound)
      : inner_(std::move(sound)) {}
  std::unique_ptr<zk::media::AudioDevice> default_output_device() override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return release_; });
    return inner_.default_output_device();
  }
  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

 private:
  zk::media::ScriptedAudioLayer inner_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

TEST(SoundSharing, AStartWithoutAnswerFailsAndTheLateThreadEndsByItself) {
  ScriptedSharing s({2, 48000, zk::media::SampleFormat::F32});
  auto layer = std::make_shared<HangingLayer>(s.sound);
  zk::media::ManualSoundClock clock;
  s.parts.layer = layer;
  s.parts.clock = &clock;
  const auto started_at = clock.now();
  auto sharing = start_sound_sharing(96'000, s.messages, s.parts);
  ASSERT_FALSE(sharing);
  EXPECT_EQ(sharing.error().chained_text(), "the sound system did not answer");
  EXPECT_EQ(clock.now() - started_at, kStartAnswerLimit);

  // Answering late, the thread finds its stop flag set and ends with its stream.
  layer->release();
  ASSERT_TRUE(s.sound->wait_dropped(1, 20s));
  (void)s.sound->deliver(constant_frame(0.5f));
  EXPECT_FALSE(s.messages_rx.try_pop());
}

TEST(SoundSharing, CaptureFailuresComeBackAsTheStartsError) {
  struct Case {
    std::function<void(zk::media::ScriptedSound&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {[](zk::media::ScriptedSound& s) { s.has_device = false; }, "no default sound output"},
      {[](zk::media::ScriptedSound& s) { s.build_failure = "device busy"; }, "device busy"},
      {[](zk::media::ScriptedSound& s) { s.config.sample_rate = 0; },
       "sound device Scripted output: no sample rate"},
  };
  for (const Case& c : cases) {
    ScriptedSharing s({2, 48000, zk::media::SampleFormat::F32});
    c.setup(*s.sound);
    auto sharing = start_sound_sharing(96'000, s.messages, s.parts);
    ASSERT_FALSE(sharing) << c.error;
    EXPECT_EQ(sharing.error().chained_text(), c.error);
  }
}

// The strength of `hz` in interleaved stereo at 48 kHz (left channel).
double strength(const Floats& samples, double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; 2 * i < samples.size(); ++i) {
    const double phase = 2 * std::numbers::pi * hz * double(i) / 48000.0;
    re += samples[2 * i] * std::cos(phase);
    im += samples[2 * i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

TEST(SessionSound, AControllerHearsTheNullSinksToneUntilItTurnsTheSoundOff) {
  auto server = zk::testsupport::PulseServer::start();
  if (!server) GTEST_SKIP() << "pulseaudio cannot start here: " << server.error().chained_text();
  auto layer = zk::media::pulse_audio_layer(server->server());
  // Another program plays a 1 kHz tone, in real time, 20 ms at a time.
  auto output = zk::media::AudioOutput::start({.layer = layer});
  ASSERT_TRUE(output) << output.error().chained_text();
  std::atomic<bool> playing{true};
  std::thread player([&] {
    std::size_t at = 0;
    auto next = std::chrono::steady_clock::now();
    while (playing) {
      Floats frame(zk::media::kCodecFrameFloats);
      for (std::size_t i = 0; i < zk::media::kCodecFrameSamples; ++i, ++at) {
        const float v =
            0.4f * std::sin(2 * std::numbers::pi_v<float> * 1000.0f * float(at) / 48000.0f);
        frame[2 * i] = frame[2 * i + 1] = v;
      }
      output->push(frame);
      next += 20ms;
      std::this_thread::sleep_until(next);
    }
  });
  struct StopPlayer {
    std::atomic<bool>& playing;
    std::thread& player;
    ~StopPlayer() {
      playing = false;
      player.join();
    }
  } stop_player{playing, player};

  session::testing::SessionHarness h;
  h.seams.start_sound = sound_starter({.layer = layer, .raise_priority = false});
  h.start();
  h.send(zk::proto::to_host::SetSound{64'000});
  // Half a second of sound, once the tone comes through.
  auto is_audio = [](const zk::proto::HostToController& m) {
    return std::holds_alternative<tc::Audio>(m);
  };
  ASSERT_TRUE(h.inbox.wait_count(is_audio, 40, 30s)) << "no sound came";
  std::vector<tc::Audio> packets;
  for (const auto& m : h.inbox.all())
    if (const auto* a = std::get_if<tc::Audio>(&m)) packets.push_back(*a);
  auto decoder = zk::media::OpusDecoder::create();
  ASSERT_TRUE(decoder);
  Floats decoded;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].seq, i + 1);
    auto samples = decoder->decode(std::span<const std::uint8_t>(packets[i].data));
    ASSERT_TRUE(samples);
    decoded.insert(decoded.end(), samples->begin(), samples->end());
  }
  // The last 25 frames: the tone's frequency stands out.
  const Floats tail(decoded.end() - 25 * zk::media::kCodecFrameFloats, decoded.end());
  const double tone = strength(tail, 1000);
  for (double other : {250.0, 500.0, 750.0, 1250.0, 1500.0, 2000.0, 3000.0})
    EXPECT_GT(tone, 10 * strength(tail, other)) << other << " Hz";

  // Off: once the controller's next message is answered, no packet follows.
  h.send(zk::proto::to_host::SetSound{0});
  h.settle();
  const std::size_t after_off = h.inbox.count(is_audio);
  h.settle();
  EXPECT_EQ(h.inbox.count(is_audio), after_off);
  EXPECT_EQ(h.end(), std::nullopt);
}

}  // namespace
}  // namespace zorvik::host::audio
