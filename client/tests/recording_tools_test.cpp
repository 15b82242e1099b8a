// Recordings judged by real demuxers and decoders: mkvinfo, mkvmerge, ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mkv_reader.hpp"
#include "test_streams.hpp"
#include "zk/client/record/recorder_slot.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client::record {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::run_tool;

using TempFolder = testsupport::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

#define SKIP_WITHOUT(tool)                                                             \
  if (!run_tool({tool, "-version"}).started && !run_tool({tool, "--version"}).started) \
  GTEST_SKIP() << tool " cannot start"

// The checks every recording passes; `pixels` is the expected "WxH".
void expect_tools_accept(const fs::path& file, const std::string& pixels,
                         std::optional<double> seconds) {
  auto info = run_tool({"mkvinfo", file.string()});
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_EQ(info.err, "");

  auto merge = run_tool({"mkvmerge", "-J", file.string()});
  ASSERT_EQ(merge.status, 0) << merge.out << merge.err;
  const auto json = nlohmann::json::parse(merge.out);
  EXPECT_TRUE(json["container"]["recognized"].get<bool>());
  ASSERT_EQ(json["tracks"].size(), 2u);
  EXPECT_EQ(json["tracks"][0]["codec"].get<std::string>(), "AVC/H.264/MPEG-4p10");
  EXPECT_EQ(json["tracks"][0]["properties"]["codec_id"].get<std::string>(), "V_MPEG4/ISO/AVC");
  EXPECT_EQ(json["tracks"][0]["properties"]["pixel_dimensions"].get<std::string>(), pixels);
  EXPECT_EQ(json["tracks"][1]["properties"]["codec_id"].get<std::string>(), "A_OPUS");
  EXPECT_EQ(json["tracks"][1]["properties"]["audio_sampling_frequency"].get<int>(), 48000);
  EXPECT_EQ(json["tracks"][1]["properties"]["audio_channels"].get<int>(), 2);
  if (seconds) {
    const double duration = json["container"]["properties"]["duration"].get<double>() / 1e9;
    EXPECT_NEAR(duration, *seconds, 0.05);
    auto probe = run_tool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                           "default=noprint_wrappers=1:nokey=1", file.string()});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NEAR(std::stod(probe.out), *seconds, 0.05);
  }

  auto decode = run_tool(
      {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.err, "");
}

TEST(RecordingTools, TenSecondsOfOurStreamPassEveryTool) {
  SKIP_WITHOUT("ffprobe");
  SKIP_WITHOUT("mkvinfo");
  const auto frames = testing::encode_test_video(320, 240, 300, 30, 90);
  const auto packets = testing::opus_test_packets(500);
  TempFolder folder;
  const Clock::time_point t0 = Clock::now();
  Clock::time_point now = t0;
  RecorderOptions options;
  options.clock = [&] { return now; };
  RecorderSlot slot(options);
  auto path = slot.start(folder.path(), "Zorvik ten", {});
  ASSERT_TRUE(path) << path.error().chained_text();
  for (const auto& arrival : testing::session_arrivals(frames.size(), 30, packets.size())) {
    now = t0 + arrival.at;
    auto failed = arrival.video ? slot.record_video(frames[arrival.index].data, 320, 240, now, {})
                                : slot.record_audio(static_cast<std::uint32_t>(arrival.index),
                                                    packets[arrival.index], now, {});
    ASSERT_FALSE(failed) << failed->chained_text();
  }
  now = t0 + 10s;
  auto stopped = slot.stop();
  ASSERT_TRUE(stopped && *stopped) << stopped->error().chained_text();

  expect_tools_accept(*path, "320x240", 10.0);

  // Key frames where our encoder made IDR pictures, and only there.
  auto packets_out = run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts_time,flags", "-of", "csv=p=0", path->string()});
  ASSERT_EQ(packets_out.status, 0) << packets_out.err;
  const auto rows = lines_of(packets_out.out);
  ASSERT_EQ(rows.size(), frames.size());
  EXPECT_EQ(rows[0].substr(0, 10), "0.000000,K");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool key = rows[i].find(",K") != std::string::npos;
    EXPECT_EQ(key, frames[i].idr) << "frame " << i << ": " << rows[i];
  }
  std::vector<std::uint64_t> cue_times;
  for (const auto& [time, position] : testing::read_layout(testing::read_file(*path)).cues)
    cue_times.push_back(time);
  EXPECT_EQ(cue_times, (std::vector<std::uint64_t>{0, 3000, 6000, 9000}));
}

TEST(RecordingTools, ARecordingKilledAfterThreeClustersKeepsTheirFrames) {
  SKIP_WITHOUT("ffprobe");
  TempFolder folder;
  testsupport::ChildProcess child({ZK_RECORD_CHILD, folder.path().string()});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  const fs::path file = folder.path() / "Zorvik crash.mkv";
  ASSERT_TRUE(fs::exists(file));

  const auto layout = testing::read_layout(testing::read_file(file));
  ASSERT_EQ(layout.clusters.size(), 3u);
  std::size_t frames = 0;
  for (const auto& cluster : layout.clusters)
    for (const auto& block : cluster.blocks)
      frames += block.track == 1;
  EXPECT_EQ(frames, 150u) << "the frames before 5 s";
  EXPECT_EQ(layout.segment_size, testing::Element::kUnknown);

  auto count =
      run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
  ASSERT_EQ(count.status, 0) << count.err;
  EXPECT_EQ(std::stoul(count.out), frames);
  auto decode =
      run_tool({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0);
  EXPECT_EQ(decode.err, "");
}

TEST(RecordingTools, ASizeChangeGivesASecondFileAtItsOwnSize) {
  SKIP_WITHOUT("ffprobe");
  SKIP_WITHOUT("mkvinfo");
  const auto big = testing::encode_test_video(1920, 1080, 20, 10, 20);
  const auto small = testing::encode_test_video(1280, 720, 20, 10, 20);
  const auto packets = testing::opus_test_packets(200);
  TempFolder folder;
  testsupport::LogCapture log;
  const Clock::time_point t0 = Clock::now();
  Clock::time_point now = t0;
  RecorderOptions options;
  options.clock = [&] { return now; };
  RecorderSlot slot(options);
  auto first = slot.start(folder.path(), "Zorvik sizes", {});
  ASSERT_TRUE(first);
  for (const auto& arrival : testing::session_arrivals(40, 10, packets.size())) {
    now = t0 + arrival.at;
    std::optional<Error> failed;
    if (arrival.video) {
      const bool second = arrival.index >= 20;
      const auto& frame = second ? small[arrival.index - 20] : big[arrival.index];
      failed = slot.record_video(frame.data, second ? 1280 : 1920, second ? 720 : 1080, now, {});
    } else {
      failed = slot.record_audio(static_cast<std::uint32_t>(arrival.index), packets[arrival.index],
                                 now, {});
    }
    ASSERT_FALSE(failed) << failed->chained_text();
  }
  auto stopped = slot.stop();
  ASSERT_TRUE(stopped && *stopped) << stopped->error().chained_text();
  EXPECT_EQ(**stopped, *first);
  const fs::path second = folder.path() / "Zorvik sizes (2).mkv";
  EXPECT_EQ(
      log.matching(
             "recording: the picture is now 1280x720 (was 1920x1080); continuing in a new file")
          .size(),
      1u);
  EXPECT_EQ(log.matching(fmt::format("recording saved: {}, {} (", first->string(), second.string()))
                .size(),
            1u);
  expect_tools_accept(*first, "1920x1080", 2.0);
  expect_tools_accept(second, "1280x720", std::nullopt);
}

}  // namespace
}  // namespace zk::client::record
