#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_files.hpp"
#include "mkv_reader.hpp"
#include "zk/client/record/mkv_writer.hpp"

namespace zk::client::record {
namespace {

using testing::MemoryFile;
using testing::read_layout;
using ByteVec = std::vector<std::uint8_t>;

// Hex bytes, "text", N*XX runs and # comments.
ByteVec read_hex_fixture(const std::string& name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/client/tests/fixtures/" + name);
  EXPECT_TRUE(in) << "The fixture " << name << " cannot be read: the file is missing.";
  ByteVec out;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        const std::size_t close = line.find('"', i + 1);
        out.insert(out.end(), line.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   line.begin() + static_cast<std::ptrdiff_t>(close));
        i = close + 1;
      } else {
        std::size_t end = line.find_first_of(" \t", i);
        if (end == std::string::npos) end = line.size();
        const std::string token = line.substr(i, end - i);
        if (auto star = token.find('*'); star != std::string::npos) {
          out.insert(out.end(), std::stoul(token.substr(0, star)),
                     static_cast<std::uint8_t>(std::stoul(token.substr(star + 1), nullptr, 16)));
        } else {
          out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
        }
        i = end;
      }
    }
  }
  return out;
}

const ByteVec kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x05, 0x07, 0xC4};
const std::vector<ByteVec> kPps = {{0x68, 0xCE, 0x3C, 0x80}};
const char* kTitle = "Zorvik Bob 2026-12-14 09-05-03";

std::chrono::system_clock::time_point fixture_date() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1'797'239'103) +
                                               std::chrono::nanoseconds(123'456'789));
}

struct Written {
  std::shared_ptr<ByteVec> bytes = std::make_shared<ByteVec>();
  std::optional<MkvWriter> writer;
};

Written start_writer() {
  Written w;
  auto writer = MkvWriter::start(std::make_unique<MemoryFile>(w.bytes), kSps, kPps, kTitle, 320,
                                 240, fixture_date());
  EXPECT_TRUE(writer) << writer.error().chained_text();
  w.writer.emplace(std::move(*writer));
  return w;
}

std::uint64_t be(const ByteVec& b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i)
    v = (v << 8) | b[at + i];
  return v;
}

TEST(MkvWriter, HeaderIsTheFixtureByteForByte) {
  Written w = start_writer();
  const ByteVec expected = read_hex_fixture("mkv_header.hex");
  ASSERT_EQ(expected.size(), 272u + 6 + 154);
  EXPECT_EQ(*w.bytes, expected);
  EXPECT_EQ(w.writer->position(), expected.size());
}

TEST(MkvWriter, DateUtcCountsFrom2001AndClampsBefore1970) {
  EXPECT_EQ(matroska_date(fixture_date()), 818'931'903'123'456'700);
  EXPECT_EQ(matroska_date(std::chrono::system_clock::time_point(std::chrono::seconds(-5))),
            -978'307'200'000'000'000);
  EXPECT_EQ(matroska_date(std::chrono::system_clock::time_point{}), -978'307'200'000'000'000);
}

TEST(MkvWriter, FinishPatchesSizeDurationAndSeekHeadInPlace) {
  Written w = start_writer();
  const ByteVec frame(100, 0xAB);
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 0, true, frame));
  ASSERT_TRUE(w.writer->write_block(kSoundTrack, 10, true, ByteVec(30, 1)));
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 4321, false, frame));
  auto length = w.writer->finish(1200);
  ASSERT_TRUE(length) << length.error().chained_text();
  const ByteVec& b = *w.bytes;
  EXPECT_EQ(*length, b.size());

  EXPECT_EQ(b[44], 0x01);
  EXPECT_EQ(be(b, 45, 7), b.size() - 52);

  // The reserved 128 bytes: a SeekHead and a Void that ends exactly at 180.
  auto seek_head = testing::element_at(b, 52);
  ASSERT_TRUE(seek_head);
  EXPECT_EQ(seek_head->id, 0x114D9B74u);
  auto filler = testing::element_at(b, seek_head->end());
  ASSERT_TRUE(filler);
  EXPECT_EQ(filler->id, 0xECu);
  EXPECT_EQ(filler->end(), 180u);

  // Duration replaced the 11-byte Void: the last block's time beats the elapsed time.
  EXPECT_EQ(be(b, 192, 3), 0x448988u);
  EXPECT_EQ(std::bit_cast<double>(be(b, 195, 8)), 4321.0);

  const auto layout = read_layout(b);
  EXPECT_EQ(layout.seeks, (std::vector<std::uint32_t>{0x1549A966, 0x1654AE6B, 0x1C53BB6B}));
  ASSERT_EQ(layout.cues.size(), 1u);
  EXPECT_EQ(layout.cues[0], (std::pair<std::uint64_t, std::uint64_t>{0, 432 - 52}));
  // The SeekHead positions point at the elements they name.
  for (const testing::Element& seek : testing::children(b, seek_head->data, seek_head->end())) {
    const auto parts = testing::children(b, seek.data, seek.end());
    ASSERT_EQ(parts.size(), 2u);
    const std::uint64_t at = 52 + testing::uint_value(b, parts[1]);
    EXPECT_EQ(testing::element_at(b, at)->id, testing::uint_value(b, parts[0]));
  }
}

TEST(MkvWriter, ElapsedTimeIsTheDurationsLowerBound) {
  Written w = start_writer();
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 0, true, ByteVec(10, 1)));
  ASSERT_TRUE(w.writer->finish(9876));
  EXPECT_EQ(std::bit_cast<double>(be(*w.bytes, 195, 8)), 9876.0);
}

TEST(MkvWriter, KeyFramesStartCuedClustersAndSoundSplitsAfterTwoSeconds) {
  Written w = start_writer();
  // Ten seconds: a key frame every 3 s, sound every 20 ms.
  for (std::uint64_t t = 0; t < 10'000; t += 20) {
    if (t % 3000 == 0) {
      ASSERT_TRUE(w.writer->write_block(kVideoTrack, t, true, ByteVec(500, 7)));
    }
    ASSERT_TRUE(w.writer->write_block(kSoundTrack, t, true, ByteVec(60, 3)));
  }
  ASSERT_TRUE(w.writer->finish(10'000));
  const auto layout = read_layout(*w.bytes);
  std::vector<std::uint64_t> starts;
  for (const auto& c : layout.clusters)
    starts.push_back(c.time);
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 2000, 3000, 5000, 6000, 8000, 9000}));
  std::vector<std::uint64_t> cue_times;
  for (const auto& [time, position] : layout.cues) {
    cue_times.push_back(time);
    const auto match = std::find_if(layout.clusters.begin(), layout.clusters.end(),
                                    [&](const auto& c) { return c.position == position; });
    ASSERT_NE(match, layout.clusters.end());
    EXPECT_EQ(match->time, time);
    EXPECT_EQ(match->blocks.front().track, kVideoTrack);
    EXPECT_TRUE(match->blocks.front().key);
  }
  EXPECT_EQ(cue_times, (std::vector<std::uint64_t>{0, 3000, 6000, 9000}));
  for (const auto& c : layout.clusters) {
    for (const auto& block : c.blocks) {
      if (block.track == kSoundTrack) {
        EXPECT_TRUE(block.key);
      }
    }
  }
}

TEST(MkvWriter, TimecodesNeverGoBackAndMayReachTwoSecondsBeforeTheCluster) {
  Written w = start_writer();
  ASSERT_TRUE(w.writer->write_block(kSoundTrack, 1000, true, ByteVec(5, 1)));
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 3000, true, ByteVec(5, 2)));
  // Sound 2000 ms before the cluster the key frame opened stays in it.
  ASSERT_TRUE(w.writer->write_block(kSoundTrack, 1000, true, ByteVec(5, 3)));
  // A lower time on a track takes that track's last one.
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 2500, false, ByteVec(5, 4)));
  ASSERT_TRUE(w.writer->finish(0));
  const auto layout = read_layout(*w.bytes);
  ASSERT_EQ(layout.clusters.size(), 2u);
  const auto& second = layout.clusters[1];
  EXPECT_EQ(second.time, 3000u);
  ASSERT_EQ(second.blocks.size(), 3u);
  EXPECT_EQ(second.blocks[1].time, 1000);
  EXPECT_EQ(second.blocks[2].time, 3000);
  EXPECT_FALSE(second.blocks[2].key);
}

TEST(MkvWriter, AClusterHoldsAtMostEightMebibytesOfBlocks) {
  Written w = start_writer();
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 0, true, ByteVec(3 << 20, 1)));
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 33, false, ByteVec(3 << 20, 2)));
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 66, false, ByteVec(3 << 20, 3)));
  ASSERT_TRUE(w.writer->finish(100));
  const auto layout = read_layout(*w.bytes);
  ASSERT_EQ(layout.clusters.size(), 2u);
  EXPECT_EQ(layout.clusters[0].blocks.size(), 2u);
  EXPECT_EQ(layout.clusters[1].time, 66u);
  // Only the key frame's cluster is cued.
  EXPECT_EQ(layout.cues.size(), 1u);
}

TEST(MkvWriter, FileCutShortKeepsItsPlaceholdersAndClosedClusters) {
  Written w = start_writer();
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 0, true, ByteVec(50, 1)));
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 3000, true, ByteVec(50, 2)));
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 3033, false, ByteVec(50, 3)));
  w.writer.reset();  // dropped without finishing, as by a crash after the last close
  const ByteVec& b = *w.bytes;
  const ByteVec header = read_hex_fixture("mkv_header.hex");
  ASSERT_GE(b.size(), header.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), b.begin()));
  const auto layout = read_layout(b);
  EXPECT_EQ(layout.segment_size, testing::Element::kUnknown);
  ASSERT_EQ(layout.clusters.size(), 1u);
  EXPECT_EQ(layout.clusters[0].blocks.size(), 1u);
  EXPECT_TRUE(layout.cues.empty());
}

TEST(MkvWriter, OnlyTheFirstKeyFrameStillGivesOneCueAndThreeSeeks) {
  Written w = start_writer();
  ASSERT_TRUE(w.writer->write_block(kVideoTrack, 0, true, ByteVec(10, 1)));
  for (std::uint64_t t = 33; t < 5000; t += 33)
    ASSERT_TRUE(w.writer->write_block(kVideoTrack, t, false, ByteVec(10, 2)));
  ASSERT_TRUE(w.writer->finish(5000));
  const auto layout = read_layout(*w.bytes);
  EXPECT_EQ(layout.cues.size(), 1u);
  EXPECT_EQ(layout.seeks.size(), 3u);
  EXPECT_GT(layout.clusters.size(), 2u);
}

TEST(MkvWriter, NoKeyFrameClusterMeansNoCues) {
  Written w = start_writer();
  ASSERT_TRUE(w.writer->write_block(kSoundTrack, 0, true, ByteVec(10, 1)));
  ASSERT_TRUE(w.writer->finish(20));
  const auto layout = read_layout(*w.bytes);
  EXPECT_TRUE(layout.cues.empty());
  EXPECT_EQ(layout.seeks, (std::vector<std::uint32_t>{0x1549A966, 0x1654AE6B}));
  const ByteVec& b = *w.bytes;
  auto seek_head = testing::element_at(b, 52);
  EXPECT_EQ(testing::element_at(b, seek_head->end())->end(), 180u);
}

}  // namespace
}  // namespace zk::client::record
