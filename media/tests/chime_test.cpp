// The chime: its samples, both tones as they come back from a PulseAudio null sink's monitor,
// and a flood of rings that plays at most twice on one worker.
#include "zk/media/chime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "zk/base/thread_name.hpp"
#include "zk/media/pulse_audio.hpp"
#include "zk/testsupport/pulse_server.hpp"
#include "zk/testsupport/sound_match.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;
using testsupport::Floats;

TEST(Chime, TwoTonesThatStartAtZeroAndStayBelowAQuarter) {
  const std::vector<float> s = chime_samples();
  ASSERT_EQ(s.size(), 2u * 16320u);
  for (std::size_t first : {std::size_t{0}, std::size_t{5760}}) {
    EXPECT_EQ(s[2 * first], 0.0F);
    EXPECT_EQ(s[2 * first + 1], 0.0F);
  }
  float peak = 0;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    EXPECT_EQ(s[i], s[i + 1]);
    peak = std::max(peak, std::fabs(s[i]));
  }
  EXPECT_LE(peak, 0.25F);
  EXPECT_GT(peak, 0.2F);
}

TEST(Chime, BothTonesReachTheSink) {
  auto server = testsupport::PulseServer::start({.format = "float32le", .rate = 48000});
  if (!server) GTEST_SKIP() << "pulseaudio cannot start here: " << server.error().chained_text();
  const auto layer = pulse_audio_layer(server->server());

  auto [sender, receiver] = base::make_queue<SampleChunk>(kCaptureChunks);
  auto capture = open_loopback_capture(*layer, std::move(sender));
  ASSERT_TRUE(capture) << capture.error().chained_text();
  ASSERT_EQ(capture->sample_rate, 48000u);
  ASSERT_EQ(capture->channels, 2);
  // A null sink renders its first long block before it takes short latencies.
  ASSERT_TRUE(receiver.pop_wait_for(30s)) << "the monitor delivers nothing";
  std::optional<testsupport::ChunkReader<base::Receiver<SampleChunk>, SampleChunk>> reader(
      std::in_place, std::move(receiver));
  play_chime({.layer = layer});
  // The chime comes back through the monitor a moment after it was played, later on a loaded
  // machine: what comes is taken until the whole chime and a tenth of a second more are back.
  const Floats reference = chime_samples();
  Floats heard;
  std::size_t onset = 0;
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;;) {
    for (auto& [when, chunk] : reader->take())
      heard.insert(heard.end(), chunk.begin(), chunk.end());
    while (2 * onset < heard.size() && std::fabs(heard[2 * onset]) < 0.02F)
      ++onset;
    const bool back =
        2 * onset < heard.size() && heard.size() >= 2 * onset + reference.size() + 9600;
    if (back || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(20ms);
  }
  reader.reset();

  ASSERT_LT(2 * onset, heard.size()) << "the chime never came back";
  const std::size_t first = onset > 400 ? onset - 400 : 1;
  // The lag by the whole chime, whose envelope leaves no doubt about the period; then each tone.
  const auto lag = testsupport::best_lag(reference, heard, first, 800, 0, 16000, 0);
  ASSERT_TRUE(lag) << "too little came back";
  for (const auto& [from, frames] : {std::pair<std::size_t, std::size_t>{0, 5760},
                                     std::pair<std::size_t, std::size_t>{5760, 10560}}) {
    SCOPED_TRACE(from);
    EXPECT_GT(testsupport::snr_db(reference, heard, *lag, from, frames, 0), 30.0);
    EXPECT_GT(testsupport::snr_db(reference, heard, *lag, from, frames, 1), 30.0);
  }
}

TEST(ChimeBell, AFloodRingsAtMostTwiceOnOneWorker) {
  std::mutex mutex;
  std::condition_variable changed;
  int plays = 0;
  bool release = false;
  std::vector<std::string> threads;
  ChimeBell bell([&] {
    std::unique_lock lock(mutex);
    ++plays;
    threads.push_back(base::current_thread_name());
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  bell.ring();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return plays == 1; }));
  }
  for (int i = 0; i < 50; ++i)
    bell.ring();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (bell.ringing() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(bell.ringing());
  std::lock_guard lock(mutex);
  EXPECT_EQ(plays, 2);
  EXPECT_EQ(threads, (std::vector<std::string>{"zorvik-chime", "zorvik-chime"}));
}

// A process that ends while its bell plays: the exit waits for the chime, so the worker never
// meets a sound layer or clock already destroyed (the sanitizer reported one before).
TEST(ChimeBell, AProcessEndingWhileItsBellPlaysEndsCleanly) {
  auto server = testsupport::PulseServer::start({.format = "float32le", .rate = 48000});
  if (!server) GTEST_SKIP() << "pulseaudio cannot start here: " << server.error().chained_text();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("PULSE_SERVER", server->server().c_str(), 1);
        spawn_chime();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zk::media
