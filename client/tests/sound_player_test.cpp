// The host's sound as a controller session plays it: the session's sound thread over the
// application's player, into a scripted device and into a PulseAudio null sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "zk/client/client_env.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/client/sound_player.hpp"
#include "zk/client/sound_thread.hpp"
#include "zk/media/memory_sound.hpp"
#include "zk/media/opus_codec.hpp"
#include "zk/media/pulse_audio.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/pulse_server.hpp"
#include "zk/testsupport/sound_match.hpp"

namespace zk::client {
namespace {

using namespace std::chrono_literals;
namespace media = zk::media;
using zk::client::SoundItem;
using zk::testsupport::Floats;
using Clock = std::chrono::steady_clock;

constexpr double kToneHz = 1000;

// 20 ms of the tone on both channels, from frame `first` of the stream.
Floats tone_frame(std::size_t first) {
  Floats out(media::kCodecFrameFloats);
  for (std::size_t i = 0; i < media::kCodecFrameSamples; ++i) {
    const double t = static_cast<double>(first + i) / media::kCodecSampleRate;
    out[2 * i] = out[2 * i + 1] =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kToneHz * t));
  }
  return out;
}

// ClientEnv as the session sees it, keeping an eye on the player it made.
class WatchedEnv final : public zk::client::ClientEnvironment {
 public:
  explicit WatchedEnv(ClientEnvOptions options) : env_(std::move(options)) {}
  zk::Result<std::unique_ptr<zk::client::FrameDecoder>> open_video_decoder(
      std::shared_ptr<zk::client::SessionShared> shared, zk::client::Wake wake) override {
    return env_.open_video_decoder(std::move(shared), std::move(wake));
  }
  zk::Result<std::unique_ptr<zk::client::AudioPlayer>> open_audio_output() override {
    ++opened;
    auto made = env_.open_audio_output();
    if (made) player = dynamic_cast<SoundPlayer*>(made->get());
    return made;
  }
  std::unique_ptr<zk::client::LocalClipboard> new_clipboard() override {
    return env_.new_clipboard();
  }
  std::uint8_t clipboard_mode() override { return env_.clipboard_mode(); }
  std::filesystem::path download_folder() override { return env_.download_folder(); }

  std::atomic<int> opened{0};
  std::atomic<SoundPlayer*> player{nullptr};

 private:
  ClientEnv env_;
};

// "zorvik-audio-play" on a thread of its own, fed by the test.
class SoundThread {
 public:
  explicit SoundThread(std::shared_ptr<WatchedEnv> env) : env_(std::move(env)) {
    auto [tx, queue] = zk::base::make_queue<SoundItem>(zk::client::kSoundQueue);
    packets_ = std::move(tx);
    thread_ = std::thread([rx = std::move(queue), env = env_, shared = shared]() mutable {
      zk::client::remote_sound_loop(
          zk::client::SoundThreadInputs{"front-desk", env, std::move(rx), shared});
    });
  }
  ~SoundThread() { stop(); }
  void send(std::uint32_t seq, std::vector<std::uint8_t> packet) {
    EXPECT_EQ(packets_.try_push(SoundItem{seq, std::move(packet)}), zk::base::TryPush::Sent);
  }
  void stop() {
    packets_.reset();
    if (thread_.joinable()) thread_.join();
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (auto& e : shared->take_events())
      out.push_back(std::get<zk::client::events::Notice>(e).text);
    return out;
  }

  std::shared_ptr<zk::client::SessionShared> shared = std::make_shared<zk::client::SessionShared>();

 private:
  std::shared_ptr<WatchedEnv> env_;
  zk::base::Sender<SoundItem> packets_;
  std::thread thread_;
};

std::vector<std::vector<std::uint8_t>> tone_packets(std::size_t count) {
  auto encoder = media::OpusEncoder::create(96'000);
  EXPECT_TRUE(encoder);
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t f = 0; f < count; ++f) {
    auto packet = encoder->encode(tone_frame(f * media::kCodecFrameSamples));
    EXPECT_TRUE(packet);
    out.push_back(std::move(*packet));
  }
  return out;
}

bool waits_for(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + 20s;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(ClientSound, ConcealedPacketsReachTheSoundOutput) {
  auto sound = std::make_shared<media::ScriptedSound>();
  ClientEnvOptions options;
  options.audio.layer = std::make_shared<media::ScriptedAudioLayer>(sound);
  auto env = std::make_shared<WatchedEnv>(options);
  SoundThread thread(env);
  const auto packets = tone_packets(20);
  // 7, 8, two concealed, 11, 12, then 18 after a run of five: nothing concealed.
  for (std::uint32_t seq : {7, 8, 11, 12, 18})
    thread.send(seq, packets[seq]);
  thread.send(19, {0xFF, 0xFF, 0xFF});  // damaged: dropped, still counted
  thread.send(21, packets[19]);         // one concealed after the damaged one
  ASSERT_TRUE(waits_for([&] {
    SoundPlayer* player = env->player.load();
    return player && player->output().queue().queued() == 9 * media::kCodecFrameFloats;
  })) << env->player.load()->output().queue().queued();
  thread.stop();
  EXPECT_EQ(env->opened.load(), 1);
  EXPECT_TRUE(thread.notices().empty());
  EXPECT_TRUE(sound->wait_dropped(1, 10'000ms)) << "the output stops with the thread";
}

TEST(ClientSound, AnOutputThatDoesNotAnswerInTimeIsToldOnce) {
  auto sound = std::make_shared<media::ScriptedSound>();
  media::ManualSoundClock clock;
  sound->clock = &clock;
  sound->answer_at = clock.now() + 3s;
  ClientEnvOptions options;
  options.audio.layer = std::make_shared<media::ScriptedAudioLayer>(sound);
  options.audio.clock = &clock;
  options.audio.answer_limit = 2s;
  auto env = std::make_shared<WatchedEnv>(options);
  {
    zk::testsupport::LogCapture log;
    SoundThread thread(env);
    const auto packets = tone_packets(3);
    for (std::uint32_t seq = 0; seq < 3; ++seq)
      thread.send(seq, packets[seq]);
    thread.stop();
    EXPECT_EQ(env->opened.load(), 1);
    EXPECT_EQ(thread.notices(),
              std::vector<std::string>{"The remote sound cannot be played here: the sound system "
                                       "did not answer"});
    EXPECT_EQ(log.matching("cannot play the remote sound: the sound system did not answer").size(),
              1u);
  }
  // The device answers at 3 s; its thread finds it should stop and drops the stream.
  clock.advance(1s);
  EXPECT_TRUE(sound->wait_dropped(1, 10'000ms));
}

TEST(ClientSound, WithoutASoundServerThereIsOneNoticeThenNothing) {
  ClientEnvOptions options;
  options.audio.layer = media::pulse_audio_layer("unix:/nonexistent/zorvik/native");
  auto env = std::make_shared<WatchedEnv>(options);
  SoundThread thread(env);
  const auto packets = tone_packets(5);
  for (std::uint32_t seq = 0; seq < 5; ++seq)
    thread.send(seq, packets[seq]);
  thread.stop();
  EXPECT_EQ(env->opened.load(), 1);
  EXPECT_EQ(thread.notices(),
            std::vector<std::string>{"The remote sound cannot be played here: no sound output"});
}

// The frames of the live stream: a tone of 5.2 s whose packets are lost in runs of 1, 2, 3 and
// 5, a second apart.
constexpr std::size_t kStreamFrames = 260;
bool lost_frame(std::size_t f) {
  return f == 50 || (f >= 100 && f < 102) || (f >= 150 && f < 153) || (f >= 200 && f < 205);
}

struct Heard {
  Floats sound;
  // How much later than planned the latest packet went.
  Clock::duration late{};
};

// Sends the stream in real time and returns what the monitor recorded meanwhile. The first five
// packets go at once, the rest 20 ms apart from 25 ms on, so that about 95 ms are queued after
// each: more than a run of three leaves a gap for (80 ms), less than a run of five (120 ms).
template <class Reader>
Heard play_stream(SoundThread& thread, Reader& reader, std::uint32_t first_seq,
                  const std::vector<std::vector<std::uint8_t>>& packets) {
  (void)reader.take();
  Heard heard;
  const auto start = Clock::now();
  for (std::size_t f = 0; f < kStreamFrames; ++f) {
    if (f >= 5) {
      const auto planned = start + 25ms + (f - 5) * 20ms;
      std::this_thread::sleep_until(planned);
      heard.late = std::max<Clock::duration>(heard.late, Clock::now() - planned);
    }
    if (!lost_frame(f)) thread.send(first_seq + static_cast<std::uint32_t>(f), packets[f]);
  }
  std::this_thread::sleep_for(400ms);
  for (const auto& [when, chunk] : reader.take())
    heard.sound.insert(heard.sound.end(), chunk.begin(), chunk.end());
  return heard;
}

// What is wrong with the sound the monitor recorded: the first second must match the tone
// sent, and only the run of five lost packets may leave 20 ms of silence.
std::vector<std::string> judge(const Floats& got) {
  std::vector<std::string> faults;
  std::size_t onset = 0;
  while (2 * onset + 1 < got.size() && std::fabs(got[2 * onset]) < 0.1f)
    ++onset;
  if (2 * (onset + 48000 * 5) >= got.size()) return {"the tone never came back whole"};

  Floats reference;
  for (std::size_t f = 0; f < 50; ++f) {
    const Floats frame = tone_frame(f * media::kCodecFrameSamples);
    reference.insert(reference.end(), frame.begin(), frame.end());
  }
  for (int channel = 0; channel < 2; ++channel) {
    const auto lag = zk::testsupport::best_lag(reference, got, onset, 96, 4800, 24000, channel);
    if (!lag) return {"too little came back"};
    const double snr = zk::testsupport::snr_db(reference, got, *lag, 4800, 24000, channel);
    if (snr <= 15.0) faults.push_back(fmt::format("channel {}: {:.1f} dB", channel, snr));
  }

  // Silent 20 ms stretches, by their time after the onset.
  std::vector<double> silent_at;
  const std::size_t window = 960;
  for (std::size_t at = onset; 2 * (at + window) <= got.size() && at < onset + 48000 * 5;
       at += window / 4) {
    float loudest = 0;
    for (std::size_t i = 2 * at; i < 2 * (at + window); ++i)
      loudest = std::max(loudest, std::fabs(got[i]));
    if (loudest < 0.02f) silent_at.push_back(static_cast<double>(at - onset) / 48000);
  }
  // Runs of one to three are bridged; the run of five at 4.0 s is not.
  for (double t : silent_at)
    if (t <= 3.9) faults.push_back(fmt::format("a silence at {:.3f} s", t));
  if (std::none_of(silent_at.begin(), silent_at.end(), [](double t) { return t > 3.9 && t < 4.6; }))
    faults.push_back("the run of five left no silence");
  return faults;
}

// The tone as a host sends it, played into a null sink whose monitor the test records.
TEST(ClientSound, ATonePlayedIntoANullSinkComesBackAndOnlyLongLossesFallSilent) {
  auto server = zk::testsupport::PulseServer::start({.format = "float32le", .rate = 48000});
  if (!server) GTEST_SKIP() << "pulseaudio cannot start here: " << server.error().chained_text();
  auto layer = media::pulse_audio_layer(server->server());
  ClientEnvOptions options;
  options.audio.layer = layer;
  auto env = std::make_shared<WatchedEnv>(options);
  SoundThread thread(env);

  // One packet of silence opens the output; the monitor then delivers once the null sink has
  // rendered its first long block.
  auto encoder = media::OpusEncoder::create(96'000);
  ASSERT_TRUE(encoder);
  thread.send(0, *encoder->encode(Floats(media::kCodecFrameFloats, 0.0f)));
  ASSERT_TRUE(waits_for([&] { return env->player.load() != nullptr; }));
  auto [sender, receiver] = base::make_queue<media::SampleChunk>(media::kCaptureChunks);
  auto capture = media::open_loopback_capture(*layer, std::move(sender));
  ASSERT_TRUE(capture) << capture.error().chained_text();
  ASSERT_EQ(capture->sample_rate, 48000u);
  ASSERT_TRUE(receiver.pop_wait_for(30s)) << "the monitor delivers nothing";
  using Reader =
      zk::testsupport::ChunkReader<base::Receiver<media::SampleChunk>, media::SampleChunk>;
  Reader reader(std::move(receiver));

  const auto packets = tone_packets(kStreamFrames);
  // A machine too busy to keep real time can starve any player for a moment: a pass that goes
  // wrong is repeated, and only one that goes wrong three times in a row fails.
  std::vector<std::string> faults;
  std::uint32_t seq = 1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Heard heard = play_stream(thread, reader, seq, packets);
    seq += kStreamFrames + 100;  // a jump: nothing concealed between passes
    faults = judge(heard.sound);
    RecordProperty(
        "attempt_" + std::to_string(attempt) + "_latest_send_us",
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(heard.late).count()));
    if (faults.empty()) break;
  }
  for (const auto& fault : faults)
    ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace zk::client
