#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zk/media/resampler.hpp"

namespace zk::media {
namespace {

using Floats = std::vector<float>;

struct ResampleCase {
  std::string name;
  std::uint32_t in_rate;
  std::uint16_t in_channels;
  std::uint32_t out_rate;
  std::uint16_t out_channels;
  std::vector<Floats> calls;     // inputs, one call each
  std::vector<Floats> appended;  // what each call appends
};

TEST(Resampler, ConvertsRatesAndChannelsAcrossCalls) {
  const std::vector<ResampleCase> cases = {
      {"24 kHz to 48 kHz mono", 24000, 1, 48000, 1, {{0, 1}, {3}}, {{0, 0.5f}, {1, 2}}},
      {"48 kHz to 24 kHz mono",
       48000,
       1,
       24000,
       1,
       {{0, 1, 2, 3, 4}, {5, 6, 7}, {8, 9}},
       {{0, 2}, {4, 6}, {8}}},
      {"mono to two channels writes each sample twice",
       48000,
       1,
       48000,
       2,
       {{1, 2}},
       {{1, 1, 2, 2}}},
      {"six channels to two use channels 0 and 1",
       48000,
       6,
       48000,
       2,
       {{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}},
       {{0, 1, 10, 11}}},
      {"two channels to six repeat left and right",
       48000,
       2,
       48000,
       6,
       {{1, 2, 3, 4}},
       {{1, 2, 1, 2, 1, 2, 3, 4, 3, 4, 3, 4}}},
      {"three channels to four use 0, 1, 2, 1",
       48000,
       3,
       48000,
       4,
       {{1, 2, 3, 4, 5, 6}},
       {{1, 2, 3, 2, 4, 5, 6, 5}}},
      {"equal rates pass every frame once",
       44100,
       2,
       44100,
       2,
       {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}, {11, 12}},
       {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}, {11, 12}}},
      {"a lone first frame is lost", 48000, 1, 48000, 1, {{7}, {8, 9}}, {{}, {8, 9}}},
      {"a lone first frame is lost when resampling too",
       24000,
       1,
       48000,
       1,
       {{7}, {0, 1}, {3}},
       {{}, {0, 0.5f}, {1, 2}}},
      {"an incomplete last frame is ignored",
       48000,
       2,
       48000,
       2,
       {{1, 2, 3, 4, 5}, {6, 7}},
       {{1, 2, 3, 4}, {6, 7}}},
      {"an empty call keeps the stream",
       24000,
       1,
       48000,
       1,
       {{0, 1}, {}, {3}},
       {{0, 0.5f}, {}, {1, 2}}},
      {"a channel count of 0 counts as 1", 48000, 0, 48000, 0, {{1, 2}}, {{1, 2}}},
  };
  for (const ResampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Resampler::create(c.in_rate, c.in_channels, c.out_rate, c.out_channels);
    ASSERT_TRUE(r);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      Floats out = {-99};  // process appends, never clears
      r->process(c.calls[i], out);
      Floats expected = {-99};
      expected.insert(expected.end(), c.appended[i].begin(), c.appended[i].end());
      EXPECT_EQ(out, expected) << "call " << i;
    }
  }
}

TEST(Resampler, LongStreamsKeepTheRatio) {
  // 44.1 kHz stereo in uneven pieces becomes 48 kHz with the expected frame count.
  auto r = Resampler::create(44100, 2, 48000, 2);
  ASSERT_TRUE(r);
  Floats out;
  std::size_t in_frames = 0;
  for (int i = 0; i < 100; ++i) {
    const std::size_t frames = 300 + static_cast<std::size_t>(i % 7) * 13;
    Floats in(frames * 2, 0.25f);
    in_frames += frames;
    r->process(in, out);
  }
  const double expected = static_cast<double>(in_frames - 1) * 48000.0 / 44100.0;
  EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, 2.0);
  for (float v : out)
    ASSERT_EQ(v, 0.25f);
}

TEST(Resampler, RefusesARateOfZero) {
  for (auto [in, out] : {std::pair{0u, 48000u}, std::pair{48000u, 0u}, std::pair{0u, 0u}}) {
    auto r = Resampler::create(in, 2, out, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chained_text(), "no sample rate");
  }
}

}  // namespace
}  // namespace zk::media
