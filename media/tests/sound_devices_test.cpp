#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <vector>

#include "zk/media/memory_sound.hpp"
#include "zk/media/sound_devices.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;
using Floats = std::vector<float>;
using testsupport::LogCapture;

// Interleaved stereo whose samples count up from `first`, so that what plays shows what stayed.
Floats ramp(std::size_t samples, float first) {
  Floats out(samples);
  std::iota(out.begin(), out.end(), first);
  return out;
}

class SoundOutputTest : public ::testing::Test {
 protected:
  Result<AudioOutput> start(DeviceConfig config) {
    sound->config = config;
    return AudioOutput::start({.layer = layer, .clock = nullptr, .answer_limit = 10'000ms});
  }

  std::shared_ptr<ScriptedSound> sound = std::make_shared<ScriptedSound>();
  std::shared_ptr<AudioLayer> layer = std::make_shared<ScriptedAudioLayer>(sound);
};

TEST_F(SoundOutputTest, LevelsFollowTheDevice) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    std::uint64_t start, max;
  };
  for (const Case& c : {Case{48000, 2, 5760, 24000}, Case{44100, 2, 5280, 22000},
                        Case{44100, 1, 2640, 11000}, Case{96000, 6, 34560, 144000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels));
    auto output = start({c.channels, c.rate, SampleFormat::F32});
    ASSERT_TRUE(output) << output.error().chained_text();
    EXPECT_EQ(output->queue().start_level(), c.start);
    EXPECT_EQ(output->queue().max_level(), c.max);
    EXPECT_EQ(output->sample_rate(), c.rate);
    EXPECT_EQ(output->channels(), c.channels);
  }
}

TEST_F(SoundOutputTest, PlaysOnlyOnce60MsAreQueuedAndWaitsAgainWhenDry) {
  auto output = start({2, 48000, SampleFormat::F32});
  ASSERT_TRUE(output);
  // 40 ms: silence, and the queue is not touched.
  output->push(ramp(3840, 1));
  auto first = sound->render<float>(960);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Floats(960, 0.0f));
  EXPECT_EQ(output->queue().queued(), 3840u);
  EXPECT_TRUE(output->queue().waiting());
  // 20 ms more reach the start level: everything queued plays in order.
  output->push(ramp(1920, 3841));
  auto second = sound->render<float>(960);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, ramp(960, 1));
  EXPECT_FALSE(output->queue().waiting());
  // Asking for more than is left plays the rest, then silence, and waits again.
  auto third = sound->render<float>(5000);
  ASSERT_TRUE(third);
  Floats expected = ramp(4800, 961);
  expected.resize(5000, 0.0f);
  EXPECT_EQ(*third, expected);
  EXPECT_TRUE(output->queue().waiting());
  // Below the start level again: silence.
  output->push(ramp(1000, 1));
  EXPECT_EQ(*sound->render<float>(100), Floats(100, 0.0f));
}

TEST_F(SoundOutputTest, EmptyingTheQueueExactlyWaitsAgain) {
  auto output = start({2, 48000, SampleFormat::F32});
  ASSERT_TRUE(output);
  output->push(ramp(5760, 1));
  EXPECT_EQ(*sound->render<float>(5760), ramp(5760, 1));
  EXPECT_TRUE(output->queue().waiting());
}

TEST_F(SoundOutputTest, APushAboveTheMaximumKeepsTheNewest60Ms) {
  auto output = start({2, 48000, SampleFormat::F32});
  ASSERT_TRUE(output);
  output->push(ramp(19200, 0));     // 200 ms
  output->push(ramp(9600, 19200));  // 100 ms more: 300 ms is above 250 ms
  EXPECT_EQ(output->queue().queued(), 5760u);
  EXPECT_EQ(*sound->render<float>(5760), ramp(5760, 28800 - 5760));

  auto single = start({2, 48000, SampleFormat::F32});
  ASSERT_TRUE(single);
  single->push(ramp(32640, 0));  // 340 ms at once
  EXPECT_EQ(single->queue().queued(), 5760u);
  EXPECT_EQ(*sound->render<float>(5760), ramp(5760, 32640 - 5760));
}

TEST_F(SoundOutputTest, PushedSoundIsResampledToTheDevice) {
  auto output = start({1, 44100, SampleFormat::I16});
  ASSERT_TRUE(output);
  // 60 ms of a constant at 48 kHz stereo: 2646 mono samples at 44.1 kHz, above 2640.
  output->push(Floats(5760, 0.5f));
  EXPECT_NEAR(static_cast<double>(output->queue().queued()), 2646.0, 1.0);
  auto played = sound->render<std::int16_t>(2000);
  ASSERT_TRUE(played);
  EXPECT_EQ(*played, std::vector<std::int16_t>(2000, 16384));
}

TEST_F(SoundOutputTest, EveryServedFormatPlaysSilenceWhileWaiting) {
  auto i16 = start({2, 48000, SampleFormat::I16});
  ASSERT_TRUE(i16);
  EXPECT_EQ(*sound->render<std::int16_t>(4), std::vector<std::int16_t>(4, 0));
  i16 = start({2, 48000, SampleFormat::U16});
  ASSERT_TRUE(i16);
  const auto u16 = *sound->render<std::uint16_t>(4);
  EXPECT_EQ(std::vector<int>(u16.begin(), u16.end()), std::vector<int>(4, 32768));
  i16 = start({2, 48000, SampleFormat::I32});
  ASSERT_TRUE(i16);
  i16->push(Floats(5760, 1.0f));
  EXPECT_EQ(*sound->render<std::int32_t>(2), std::vector<std::int32_t>(2, 2147483647));
}

TEST_F(SoundOutputTest, DroppingTheOutputReleasesTheDevice) {
  {
    auto output = start({2, 48000, SampleFormat::F32});
    ASSERT_TRUE(output);
    EXPECT_EQ(sound->streams_dropped(), 0);
  }
  EXPECT_EQ(sound->streams_dropped(), 1);
  EXPECT_FALSE(sound->render<float>(4)) << "no stream plays any more";
}

TEST_F(SoundOutputTest, DeviceFailuresComeBackAsTheirTexts) {
  struct Case {
    std::string name;
    std::function<void(ScriptedSound&)> set_up;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no device", [](ScriptedSound& s) { s.has_device = false; }, "no sound output"},
      {"no output", [](ScriptedSound& s) { s.supports_output = false; },
       "Device does not support output"},
      {"no configuration", [](ScriptedSound& s) { s.config_failure = "the device is gone"; },
       "the device is gone"},
      {"an 8-bit device", [](ScriptedSound& s) { s.config.format = SampleFormat::U8; },
       "unsupported sample format U8"},
      {"a 64-bit float device", [](ScriptedSound& s) { s.config.format = SampleFormat::F64; },
       "unsupported sample format F64"},
      {"a stream that cannot be built",
       [](ScriptedSound& s) { s.build_failure = "the device is busy"; }, "the device is busy"},
      {"a stream that cannot start",
       [](ScriptedSound& s) { s.play_failure = "Stream command channel closed"; },
       "Stream command channel closed"},
      {"a rate of 0", [](ScriptedSound& s) { s.config.sample_rate = 0; },
       "sound device Scripted output: no sample rate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_shared<ScriptedSound>();
    c.set_up(*fresh);
    auto output = AudioOutput::start({.layer = std::make_shared<ScriptedAudioLayer>(fresh)});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().chained_text(), c.text);
    EXPECT_EQ(fresh->streams_built(), fresh->streams_dropped()) << "nothing is left playing";
  }
}

TEST_F(SoundOutputTest, ADeviceThatAnswersTooLateIsLeftToStopByItself) {
  ManualSoundClock clock;
  sound->clock = &clock;
  sound->answer_at = clock.now() + 11s;
  LogCapture log;
  auto output = AudioOutput::start({.layer = layer, .clock = &clock});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().chained_text(), "the sound system did not answer");
  EXPECT_EQ(sound->streams_built(), 0);
  // The device answers at 11 s; the thread finds its stop flag raised and drops the stream.
  clock.advance(1s);
  EXPECT_TRUE(sound->wait_dropped(1, 10'000ms));
  EXPECT_EQ(sound->streams_built(), 1);
  EXPECT_TRUE(log.matching("playing the remote sound").empty());
}

TEST_F(SoundOutputTest, StartAndStreamErrorsAreLogged) {
  LogCapture log;
  auto output = start({2, 44100, SampleFormat::F32});
  ASSERT_TRUE(output);
  EXPECT_EQ(log.matching("playing the remote sound (44100 Hz, 2 channel(s))").size(), 1u);
  sound->fail_streams("the device was unplugged");
  const auto warnings = log.matching("sound playback: the device was unplugged");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("WARN"), std::string::npos);
  EXPECT_NE(warnings[0].find("zk_media::audio"), std::string::npos);
}

class LoopbackCaptureTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedSound> sound = std::make_shared<ScriptedSound>();
  ScriptedAudioLayer layer{sound};
};

TEST_F(LoopbackCaptureTest, EachDeviceBufferBecomesOneChunkOfFloats) {
  LogCapture log;
  sound->config = {2, 44100, SampleFormat::I16};
  auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
  auto capture = open_loopback_capture(layer, std::move(sender));
  ASSERT_TRUE(capture) << capture.error().chained_text();
  EXPECT_EQ(capture->sample_rate, 44100u);
  EXPECT_EQ(capture->channels, 2);
  EXPECT_EQ(capture->device, "Scripted output");
  EXPECT_EQ(log.matching("recording the sound of Scripted output: StreamConfig { channels: 2, "
                         "sample_rate: 44100, buffer_size: Default }, I16")
                .size(),
            1u);

  ASSERT_TRUE(sound->deliver(std::vector<std::int16_t>{-32768, 0, 16384}));
  ASSERT_TRUE(sound->deliver(std::vector<std::int16_t>{8192}));
  EXPECT_EQ(receiver.try_pop(), (Floats{-1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(receiver.try_pop(), (Floats{0.25f}));
  EXPECT_FALSE(receiver.try_pop());

  sound->fail_streams("the monitor went away");
  EXPECT_EQ(log.matching("sound capture: the monitor went away").size(), 1u);

  // Dropping the capture stops the stream and closes the channel.
  capture = fail(Error::from_text("dropped"));
  EXPECT_EQ(sound->streams_dropped(), 1);
  EXPECT_TRUE(receiver.disconnected());
}

TEST_F(LoopbackCaptureTest, EveryServedFormatIsConverted) {
  struct Case {
    SampleFormat format;
    std::function<bool(ScriptedSound&)> deliver;
    Floats expected;
  };
  const std::vector<Case> cases = {
      {SampleFormat::F32,
       [](ScriptedSound& s) {
         return s.deliver(Floats{1.5f, -0.25f});
       },
       {1.5f, -0.25f}},
      {SampleFormat::I32,
       [](ScriptedSound& s) { return s.deliver(std::vector<std::int32_t>{1073741824}); },
       {0.5f}},
      {SampleFormat::U16,
       [](ScriptedSound& s) {
         return s.deliver(std::vector<std::uint16_t>{32768, 0});
       },
       {0.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sample_format_name(c.format)));
    sound->config.format = c.format;
    auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
    auto capture = open_loopback_capture(layer, std::move(sender));
    ASSERT_TRUE(capture);
    ASSERT_TRUE(c.deliver(*sound));
    EXPECT_EQ(receiver.try_pop(), c.expected);
  }
}

TEST_F(LoopbackCaptureTest, AReaderThatFallsBehindLosesChunksPast64) {
  auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
  auto capture = open_loopback_capture(layer, std::move(sender));
  ASSERT_TRUE(capture);
  for (int i = 0; i < 70; ++i)
    ASSERT_TRUE(sound->deliver(Floats{static_cast<float>(i)}));
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(receiver.try_pop(), Floats{static_cast<float>(i)});
  EXPECT_FALSE(receiver.try_pop());
  // Reading again makes room again.
  ASSERT_TRUE(sound->deliver(Floats{100}));
  EXPECT_EQ(receiver.pop_wait_for(1s), Floats{100});
  EXPECT_FALSE(receiver.disconnected());
}

TEST_F(LoopbackCaptureTest, DeviceFailuresNameTheDevice) {
  struct Case {
    std::string name;
    std::function<void(ScriptedSound&)> set_up;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no device", [](ScriptedSound& s) { s.has_device = false; }, "no default sound output"},
      {"no output", [](ScriptedSound& s) { s.supports_output = false; },
       "sound device Scripted output: Device does not support output"},
      {"no configuration", [](ScriptedSound& s) { s.config_failure = "the device is gone"; },
       "sound device Scripted output: the device is gone"},
      {"no description either",
       [](ScriptedSound& s) {
         s.description.reset();
         s.config_failure = "the device is gone";
       },
       "sound device ?: the device is gone"},
      {"a 24-bit device", [](ScriptedSound& s) { s.config.format = SampleFormat::I24; },
       "unsupported sample format I24"},
      {"a stream that cannot be built",
       [](ScriptedSound& s) { s.build_failure = "the device is busy"; }, "the device is busy"},
      {"a stream that cannot start",
       [](ScriptedSound& s) { s.play_failure = "Stream command channel closed"; },
       "Stream command channel closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = std::make_shared<ScriptedSound>();
    c.set_up(*fresh);
    ScriptedAudioLayer fresh_layer(fresh);
    auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
    auto capture = open_loopback_capture(fresh_layer, std::move(sender));
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error().chained_text(), c.text);
    EXPECT_EQ(fresh->streams_built(), fresh->streams_dropped());
    EXPECT_TRUE(receiver.disconnected()) << "the failed open keeps no sender";
  }
}

}  // namespace
}  // namespace zk::media
