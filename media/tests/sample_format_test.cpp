#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "zk/media/sample_format.hpp"

namespace zk::media {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SampleFormat, FloatToDeviceSamples) {
  struct Case {
    float in;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
  };
  const Case cases[] = {
      {0.0f, 0, 32768, 0},
      {1.0f, 32767, 65535, 2147483647},
      {-1.0f, -32768, 0, -2147483647 - 1},
      {1.5f, 32767, 65535, 2147483647},
      {-1.5f, -32768, 0, -2147483647 - 1},
      {kNaN, 0, 32768, 0},
      {kInf, 32767, 65535, 2147483647},
      {-kInf, -32768, 0, -2147483647 - 1},
      {0.5f, 16384, 49152, 1073741824},
      // Truncation toward zero: 1.9 and -1.9 steps become 1 and -1.
      {1.9f / 32768.0f, 1, 32769, 124518},
      {-1.9f / 32768.0f, -1, 32767, -124518},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in));
    EXPECT_EQ(float_to_sample<std::int16_t>(c.in), c.i16);
    EXPECT_EQ(float_to_sample<std::uint16_t>(c.in), c.u16);
    EXPECT_EQ(float_to_sample<std::int32_t>(c.in), c.i32);
  }
  // Floats go out as they are, not clamped.
  EXPECT_EQ(float_to_sample<float>(1.5f), 1.5f);
  EXPECT_TRUE(std::isnan(float_to_sample<float>(kNaN)));
}

TEST(SampleFormat, DeviceSamplesToFloat) {
  EXPECT_EQ(sample_to_float(std::int16_t{-32768}), -1.0f);
  EXPECT_EQ(sample_to_float(std::int16_t{16384}), 0.5f);
  EXPECT_EQ(sample_to_float(std::int16_t{32767}), 32767.0f / 32768.0f);
  EXPECT_EQ(sample_to_float(std::int32_t{-2147483647 - 1}), -1.0f);
  EXPECT_EQ(sample_to_float(std::int32_t{1073741824}), 0.5f);
  EXPECT_EQ(sample_to_float(std::uint16_t{32768}), 0.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{0}), -1.0f);
  EXPECT_EQ(sample_to_float(std::uint16_t{49152}), 0.5f);
  EXPECT_EQ(sample_to_float(1.5f), 1.5f);
}

TEST(SampleFormat, SilenceAndNames) {
  EXPECT_EQ(silence_sample<std::uint16_t>(), 32768);
  EXPECT_EQ(silence_sample<std::int16_t>(), 0);
  EXPECT_EQ(silence_sample<std::int32_t>(), 0);
  EXPECT_EQ(silence_sample<float>(), 0.0f);
  int served = 0;
  for (int f = 0; f <= static_cast<int>(SampleFormat::F64); ++f)
    served += is_served_format(static_cast<SampleFormat>(f)) ? 1 : 0;
  EXPECT_EQ(served, 4);
  EXPECT_EQ(sample_format_name(SampleFormat::U8), "U8");
  EXPECT_EQ(sample_format_name(SampleFormat::F64), "F64");
}

}  // namespace
}  // namespace zk::media
