#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_files.hpp"
#include "mkv_reader.hpp"
#include "test_streams.hpp"
#include "zk/client/record/mkv_writer.hpp"
#include "zk/client/record/recorder.hpp"
#include "zk/client/record/recorder_slot.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client::record {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ByteVec = std::vector<std::uint8_t>;
using testing::read_file;
using testing::read_layout;

using TempFolder = testsupport::TempDir;

// Access units of made-up slices: the recorder reads only their NAL types.
ByteVec unit(std::initializer_list<ByteVec> nals) {
  ByteVec out;
  for (const ByteVec& nal : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}
const ByteVec kIdr =
    unit({{0x67, 0x42, 0xC0, 0x1E, 0xDA}, {0x68, 0xCE, 0x3C, 0x80}, {0x65, 0x88, 0x84, 0x21}});
const ByteVec kInter = unit({{0x41, 0x9A, 0x02}});
const ByteVec kSound(40, 0x5A);

// A recording in a slot on a driven clock.
struct Session {
  explicit Session(RecorderOptions options = {}) : slot(with_clock(std::move(options))) {}

  RecorderOptions with_clock(RecorderOptions options) {
    options.clock = [this] { return now; };
    return options;
  }

  fs::path start() {
    auto path = slot.start(folder.path() / "recordings", "Zorvik test", request);
    EXPECT_TRUE(path) << path.error().chained_text();
    return path ? *path : fs::path();
  }
  std::optional<Error> video(const ByteVec& data, std::uint32_t w = 320, std::uint32_t h = 240) {
    return slot.record_video(data, w, h, now, request);
  }
  std::optional<Error> audio(std::uint32_t number, const ByteVec& data = kSound) {
    return slot.record_audio(number, data, now, request);
  }
  void at(std::chrono::milliseconds t) { now = t0 + t; }
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - t0);
  }

  TempFolder folder;
  Clock::time_point t0 = Clock::time_point(1000h);
  Clock::time_point now = t0;
  std::vector<std::chrono::milliseconds> requests;
  RecorderSlot::RequestKeyframe request = [this] { requests.push_back(since_start()); };
  RecorderSlot slot;
};

std::vector<testing::BlockInfo> blocks_of(const fs::path& path, std::uint8_t track) {
  std::vector<testing::BlockInfo> out;
  for (const auto& cluster : read_layout(read_file(path)).clusters)
    for (const auto& block : cluster.blocks)
      if (block.track == track) out.push_back(block);
  return out;
}

TEST(Recorder, AMidGroupStartAsksForKeyFramesAndBeginsWithOne) {
  Session s;
  const fs::path path = s.start();
  EXPECT_EQ(s.requests, (std::vector<std::chrono::milliseconds>{0ms}));
  // Inter frames every 40 ms and sound every 20 ms for 2.5 s: dropped, key frames asked for
  // at most once a second.
  std::uint32_t packet = 0;
  for (int t = 0; t < 2500; t += 20) {
    s.at(std::chrono::milliseconds(t));
    if (t % 40 == 0) {
      EXPECT_FALSE(s.video(kInter));
    }
    EXPECT_FALSE(s.audio(packet++));
  }
  EXPECT_EQ(s.requests, (std::vector<std::chrono::milliseconds>{0ms, 1000ms, 2000ms}));
  // A key frame without parameter sets cannot start the file either.
  s.at(2500ms);
  EXPECT_FALSE(s.video(unit({{0x65, 0x88}})));
  s.at(2600ms);
  EXPECT_FALSE(s.video(kIdr));
  s.at(2610ms);
  EXPECT_FALSE(s.audio(packet++));
  s.at(2640ms);
  EXPECT_FALSE(s.video(kInter));
  s.at(3700ms);
  EXPECT_FALSE(s.video(kInter));
  EXPECT_EQ(s.requests.size(), 3u) << "no requests once the file has begun";
  auto stopped = s.slot.stop();
  ASSERT_TRUE(stopped && *stopped) << stopped->error().chained_text();
  EXPECT_EQ(**stopped, path);

  const auto video = blocks_of(path, kVideoTrack);
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[0].time, 0);
  EXPECT_TRUE(video[0].key);
  EXPECT_EQ(video[1].time, 40);
  EXPECT_EQ(video[2].time, 1100);
  const auto sound = blocks_of(path, kSoundTrack);
  ASSERT_EQ(sound.size(), 1u) << "sound before the picture is dropped";
  EXPECT_EQ(sound[0].time, 10);
}

TEST(Recorder, SoundTimesFollowTheNumbersWhileTheClockAgrees) {
  Session s;
  const fs::path path = s.start();
  s.at(1000ms);
  ASSERT_FALSE(s.video(kIdr));
  struct Row {
    std::uint32_t number;
    int arrival;   // ms after the file's start
    int expected;  // written time
  };
  const Row rows[] = {
      {7, 100, 100},                   // the first packet takes the clock
      {8, 125, 120},                   // in sequence, 20 ms apart despite jitter
      {9, 130, 140},  {60, 200, 200},  // a step of 51 takes the clock
      {60, 210, 210},                  // the same number again takes the clock
      {61, 400, 400},                  // 170 ms behind the clock: back to it
      {62, 420, 420}, {70, 425, 425},  // 155 ms ahead of the clock: back to it as well
      {71, 445, 445}, {5, 460, 460},   // a step backwards
  };
  for (const Row& row : rows) {
    s.at(1000ms + std::chrono::milliseconds(row.arrival));
    ASSERT_FALSE(s.audio(row.number));
  }
  ASSERT_TRUE(s.slot.stop().value());
  const auto sound = blocks_of(path, kSoundTrack);
  ASSERT_EQ(sound.size(), std::size(rows));
  for (std::size_t i = 0; i < sound.size(); ++i) {
    EXPECT_EQ(sound[i].time, rows[i].expected) << "packet " << rows[i].number;
  }
}

TEST(Recorder, SoundAfterAStallStaysWithinReachOfTheClock) {
  Session s;
  const fs::path path = s.start();
  ASSERT_FALSE(s.video(kIdr));
  std::uint32_t number = 0;
  for (int t = 0; t < 1000; t += 20) {
    s.at(std::chrono::milliseconds(t));
    ASSERT_FALSE(s.audio(number++));
  }
  // A second without sound, then fifty packets at once, then the stream as before.
  for (int i = 0; i < 50; ++i) {
    s.at(2000ms + std::chrono::milliseconds(i / 10));
    ASSERT_FALSE(s.audio(number++));
  }
  for (int t = 2020; t < 2500; t += 20) {
    s.at(std::chrono::milliseconds(t));
    ASSERT_FALSE(s.audio(number++));
  }
  ASSERT_TRUE(s.slot.stop().value());
  const auto sound = blocks_of(path, kSoundTrack);
  ASSERT_EQ(sound.size(), number);
  std::int64_t previous = 0;
  for (std::size_t i = 50; i < 100; ++i) {
    EXPECT_LE(std::abs(sound[i].time - 2000), 150) << "packet " << i;
    EXPECT_GE(sound[i].time, previous);
    previous = sound[i].time;
  }
  EXPECT_LE(std::abs(sound.back().time - 2480), 150);
}

TEST(Recorder, StopWithoutAPictureLeavesNothingAndASecondStopSaysSo) {
  TempFolder folder;
  auto recorder = Recorder::start(folder.path(), "Zorvik x");
  ASSERT_TRUE(recorder) << recorder.error().chained_text();
  const fs::path path = recorder->current_path();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(recorder->write_video(kInter, 320, 240, Clock::now()));
  EXPECT_FALSE(recorder->write_audio(1, kSound, Clock::now()));
  auto first = recorder->stop();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().chained_text(),
            "nothing was recorded: no picture came from the remote computer");
  EXPECT_FALSE(fs::exists(path));
  auto second = recorder->stop();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().chained_text(), "the recording was already stopped");
  EXPECT_FALSE(recorder->write_video(kIdr, 320, 240, Clock::now()));
  EXPECT_FALSE(fs::exists(path));
}

TEST(Recorder, StartNamesTheFolderItCannotMake) {
  TempFolder folder;
  const fs::path file = folder.path() / "file";
  std::ofstream(file) << "x";
  auto recorder = Recorder::start(file / "sub", "Zorvik x");
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error().short_text(),
            fmt::format("cannot create {}", (file / "sub").string()));
}

TEST(Recorder, ADroppedRecorderStillFinishesItsFile) {
  TempFolder folder;
  fs::path path;
  {
    auto recorder = Recorder::start(folder.path(), "Zorvik x");
    ASSERT_TRUE(recorder);
    path = recorder->current_path();
    const auto t0 = Clock::now();
    ASSERT_FALSE(recorder->write_video(kIdr, 320, 240, t0));
    ASSERT_FALSE(recorder->write_audio(1, kSound, t0 + 5ms));
    ASSERT_FALSE(recorder->write_video(kInter, 320, 240, t0 + 40ms));
  }
  const auto layout = read_layout(read_file(path));
  EXPECT_NE(layout.segment_size, testing::Element::kUnknown);
  EXPECT_EQ(layout.seeks.size(), 3u);
  EXPECT_EQ(layout.cues.size(), 1u);
  EXPECT_TRUE(layout.duration.has_value());
  EXPECT_EQ(layout.clusters.size(), 1u);
}

TEST(Recorder, AFullDiskStopsEarlyAndKeepsTheClosedClusters) {
  const auto frames = testing::encode_test_video(320, 240, 150, 30, 30);
  const auto packets = testing::opus_test_packets(250);
  auto room = std::make_shared<std::int64_t>(60'000);
  RecorderOptions options;
  options.open_file = [room](base::UniqueFd fd) -> std::unique_ptr<FileWriter> {
    return std::make_unique<testing::FullDiskFile>(fd_file_writer(std::move(fd)), room);
  };
  Session s(options);
  testsupport::LogCapture log;
  const fs::path path = s.start();
  std::optional<Error> failure;
  for (const auto& arrival : testing::session_arrivals(frames.size(), 30, packets.size())) {
    s.at(arrival.at);
    failure = arrival.video
                  ? s.video(frames[arrival.index].data)
                  : s.audio(static_cast<std::uint32_t>(arrival.index), packets[arrival.index]);
    if (failure) break;
  }
  if (failure) {
    EXPECT_EQ(failure->chained_text(), std::system_category().message(ENOSPC));
  }
  auto stopped = s.slot.stop();
  ASSERT_TRUE(stopped && !*stopped);
  EXPECT_EQ(stopped->error().chained_text(),
            fmt::format("the recording stopped early ({}); {} has what was recorded until then",
                        std::system_category().message(ENOSPC), path.string()));
  EXPECT_EQ(log.matching(fmt::format("recording to {} failed: {}", path.string(),
                                     std::system_category().message(ENOSPC)))
                .size(),
            1u);
  const auto bytes = read_file(path);
  EXPECT_EQ(bytes.size(), 60'000u);
  const auto layout = read_layout(bytes);
  ASSERT_GE(layout.clusters.size(), 1u);
  EXPECT_EQ(layout.clusters[0].blocks.front().time, 0);
  EXPECT_TRUE(layout.clusters[0].blocks.front().key);
}

TEST(Recorder, APictureOfAnotherSizeContinuesInTheNextFile) {
  Session s;
  testsupport::LogCapture log;
  const fs::path first = s.start();
  ASSERT_FALSE(s.video(kIdr, 1920, 1080));
  s.at(40ms);
  ASSERT_FALSE(s.video(kInter, 1920, 1080));
  s.at(80ms);
  // The new size waits for its key frame; sound meanwhile is dropped.
  ASSERT_FALSE(s.video(kInter, 1280, 720));
  EXPECT_EQ(s.requests, (std::vector<std::chrono::milliseconds>{0ms, 80ms}));
  s.at(90ms);
  ASSERT_FALSE(s.audio(1));
  s.at(120ms);
  ASSERT_FALSE(s.video(kIdr, 1280, 720));
  s.at(130ms);
  ASSERT_FALSE(s.audio(2));
  const auto status = s.slot.status(s.now);
  ASSERT_TRUE(status);
  const fs::path second = first.parent_path() / "Zorvik test (2).mkv";
  EXPECT_EQ(status->path, second);
  EXPECT_EQ(status->elapsed, 130ms);
  auto stopped = s.slot.stop();
  ASSERT_TRUE(stopped && *stopped) << stopped->error().chained_text();
  EXPECT_EQ(**stopped, first);
  EXPECT_EQ(
      log.matching(
             "recording: the picture is now 1280x720 (was 1920x1080); continuing in a new file")
          .size(),
      1u);
  EXPECT_EQ(
      log.matching(fmt::format("recording saved: {}, {} (0s, ", first.string(), second.string()))
          .size(),
      1u);
  EXPECT_EQ(blocks_of(first, kVideoTrack).size(), 2u);
  const auto video = blocks_of(second, kVideoTrack);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].time, 0);
  const auto sound = blocks_of(second, kSoundTrack);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(sound[0].time, 10);
}

TEST(Recorder, ASecondStartFailsAndTheFirstRunsOn) {
  Session s;
  const fs::path path = s.start();
  EXPECT_EQ(s.slot.status(s.now)->elapsed, Clock::duration::zero());
  auto again = s.slot.start(s.folder.path(), "other", s.request);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().chained_text(), fmt::format("already recording to {}", path.string()));
  s.at(500ms);
  ASSERT_FALSE(s.video(kIdr));
  s.at(5500ms);
  EXPECT_EQ(s.slot.status(s.now)->elapsed, 5000ms);
  EXPECT_EQ(s.slot.status(s.t0)->elapsed, Clock::duration::zero()) << "a start in the future";
  ASSERT_FALSE(s.video(kInter));
  ASSERT_TRUE(s.slot.stop().value());
  EXPECT_FALSE(s.slot.status(s.now));
  EXPECT_FALSE(s.slot.stop()) << "nothing runs any more";
  EXPECT_EQ(blocks_of(path, kVideoTrack).size(), 2u);
}

// Runs `work` on another thread; false when it has not ended within a minute.
bool finishes(const std::function<void()>& work) {
  auto done = std::async(std::launch::async, work);
  return done.wait_for(60s) == std::future_status::ready;
}

// Every file the recording opens passes through the gate.
RecorderOptions gated(const std::shared_ptr<testing::Gate>& gate) {
  RecorderOptions options;
  options.open_file = [gate](base::UniqueFd fd) -> std::unique_ptr<FileWriter> {
    return std::make_unique<testing::GatedFile>(fd_file_writer(std::move(fd)), gate);
  };
  return options;
}

TEST(Recorder, AStalledDiskHoldsUpNeitherTheHooksNorTheStatus) {
  auto gate = std::make_shared<testing::Gate>();
  Session s(gated(gate));
  const fs::path path = s.start();
  gate->shut();
  ASSERT_FALSE(s.video(kIdr));
  gate->wait_for_writer();  // the header write is held
  // Two seconds of frames and sound while the disk does not answer.
  ASSERT_TRUE(finishes([&] {
    std::uint32_t number = 0;
    for (int t = 20; t <= 2000; t += 20) {
      s.at(std::chrono::milliseconds(t));
      if (t % 40 == 0) {
        EXPECT_FALSE(s.video(kInter));
      }
      EXPECT_FALSE(s.audio(number++));
      EXPECT_EQ(s.slot.status(s.now)->path, path);
    }
  }));
  gate->open();
  auto stopped = s.slot.stop();
  ASSERT_TRUE(stopped && *stopped) << stopped->error().chained_text();
  EXPECT_EQ(blocks_of(path, kVideoTrack).size(), 51u);
  EXPECT_EQ(blocks_of(path, kSoundTrack).size(), 100u);
}

// A stop with two seconds of frames still on their way to a disk that does not answer: the
// caller gets on at once, the outcome comes once the disk has taken everything, and no new
// recording shares the status meanwhile.
TEST(Recorder, AStopLeftToItsOwnThreadWaitsForNobody) {
  auto gate = std::make_shared<testing::Gate>();
  Session s(gated(gate));
  const fs::path path = s.start();
  gate->shut();
  ASSERT_FALSE(s.video(kIdr));
  gate->wait_for_writer();
  for (int t = 40; t <= 2000; t += 40) {
    s.at(std::chrono::milliseconds(t));
    ASSERT_FALSE(s.video(kInter));
  }
  std::promise<Result<fs::path>> outcome;
  auto saved = outcome.get_future();
  bool stopping = false;
  ASSERT_TRUE(finishes([&] {
    stopping =
        s.slot.stop_later([&](Result<fs::path> stopped) { outcome.set_value(std::move(stopped)); });
  })) << "the stop waited for the disk";
  EXPECT_TRUE(stopping);
  EXPECT_FALSE(s.slot.running());
  EXPECT_FALSE(s.slot.status(s.now));
  auto refused = s.slot.start(s.folder.path() / "recordings", "Zorvik test", s.request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(),
            "the last recording is still being saved; try again in a moment");
  EXPECT_EQ(saved.wait_for(0s), std::future_status::timeout) << "nothing reached the disk yet";

  gate->open();
  ASSERT_EQ(saved.wait_for(60s), std::future_status::ready);
  auto stopped = saved.get();
  ASSERT_TRUE(stopped) << stopped.error().chained_text();
  EXPECT_EQ(*stopped, path);
  EXPECT_EQ(blocks_of(path, kVideoTrack).size(), 51u);
  EXPECT_FALSE(s.slot.stop_later([](Result<fs::path>) { ADD_FAILURE() << "none ran"; }));
  auto next = s.slot.start(s.folder.path() / "recordings", "Zorvik test", s.request);
  ASSERT_TRUE(next) << next.error().chained_text();
  EXPECT_TRUE(s.slot.stop());
}

TEST(Recorder, AQueueThatFillsUpFailsTheRecordingWithoutWaitingForTheDisk) {
  auto gate = std::make_shared<testing::Gate>();
  RecorderOptions options;
  options.queue_limit = 64 * 1024;
  options.open_file = [gate](base::UniqueFd fd) -> std::unique_ptr<FileWriter> {
    return std::make_unique<testing::GatedFile>(fd_file_writer(std::move(fd)), gate);
  };
  Session session(options);
  Session* s = &session;
  const fs::path path = s->start();
  gate->shut();
  ASSERT_FALSE(s->video(kIdr));
  gate->wait_for_writer();
  const ByteVec big(4096, 0x11);
  std::optional<Error> failure;
  std::optional<Result<fs::path>> stopped;
  ASSERT_TRUE(finishes([&] {
    for (std::uint32_t n = 0; n < 100 && !failure; ++n) {
      s->at(std::chrono::milliseconds(20 * n));
      failure = s->audio(n, big);
    }
    stopped = s->slot.stop();
  }));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->chained_text(), "the disk is not keeping up");
  ASSERT_TRUE(stopped && !*stopped);
  EXPECT_EQ(stopped->error().chained_text(),
            fmt::format("the recording stopped early (the disk is not keeping up); {} has what was "
                        "recorded until then",
                        path.string()));
  gate->open();
  gate->wait_until_closed();
  const auto layout = read_layout(read_file(path));
  EXPECT_EQ(layout.segment_size, testing::Element::kUnknown);
  EXPECT_EQ(layout.top.size(), 3u) << "the Void, Info and Tracks of the header";
}

TEST(RecordingNotices, HookAndSessionEndTexts) {
  const Error write = Error::from_text("No space left on device");
  const std::optional<Result<fs::path>> none;
  const std::optional<Result<fs::path>> saved = Result<fs::path>(fs::path("/v/Zorvik a.mkv"));
  const std::optional<Result<fs::path>> early =
      Result<fs::path>(zk::fail(Error::from_text("the recording stopped early (x); y has what was "
                                                 "recorded until then")));
  EXPECT_EQ(recording_stopped_notice(write, early),
            "The recording stopped: the recording stopped early (x); y has what was recorded "
            "until then");
  EXPECT_EQ(recording_stopped_notice(write, saved),
            "The recording stopped: No space left on device");
  EXPECT_EQ(recording_stopped_notice(write, none),
            "The recording stopped: No space left on device");
  EXPECT_EQ(session_end_recording_notice(none), std::nullopt);
  EXPECT_EQ(session_end_recording_notice(saved), "The recording was saved to /v/Zorvik a.mkv");
  const std::optional<Result<fs::path>> failed = Result<fs::path>(
      zk::fail(Error::from_text("disk gone").context("the recording failed: cannot finish z")));
  EXPECT_EQ(session_end_recording_notice(failed),
            "The recording could not be saved: the recording failed: cannot finish z: disk gone");
}

}  // namespace
}  // namespace zk::client::record
