#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "zk/media/nv12_pack.hpp"
#include "zk/media/yuv_i420.hpp"

namespace zk::media {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < w * h; ++i)
    out.insert(out.end(), px.begin(), px.end());
  return out;
}

struct ColourCase {
  const char* name;
  std::array<std::uint8_t, 4> rgba;
  std::uint8_t y, u, v;
};

// The luma formula has no rounding term: white gives 235 (not 236) and a "corrected" formula
// shows here at once.
TEST(RgbaToI420, ByteTable) {
  const ColourCase cases[] = {
      {"white", {255, 255, 255, 255}, 235, 128, 128}, {"black", {0, 0, 0, 255}, 16, 128, 128},
      {"red", {255, 0, 0, 255}, 81, 90, 239},         {"green", {0, 255, 0, 255}, 144, 54, 34},
      {"blue", {0, 0, 255, 255}, 40, 239, 110},       {"grey", {128, 128, 128, 0}, 126, 128, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rgba = solid(4, 2, c.rgba);
    const I420Picture out = rgba_to_i420(rgba, 4, 2);
    ASSERT_EQ(out.data.size(), 8u + 2u + 2u);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(out.y()[i], c.y);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(out.u()[i], c.u);
      EXPECT_EQ(out.v()[i], c.v);
    }
  }
}

TEST(RgbaToI420, AveragesEachBlockWithRounding) {
  // One 2x2 block whose red values 0, 1, 1, 1 average to (3 + 2) >> 2 = 1, and a second block
  // holding one red and three blue pixels.
  const std::uint8_t rgba[] = {
      0, 0, 0, 255, 1, 0, 0, 255, 255, 0, 0,   255, 0, 0, 255, 255,  // top row
      1, 0, 0, 255, 1, 0, 0, 255, 0,   0, 255, 255, 0, 0, 255, 255,  // bottom row
  };
  const I420Picture out = rgba_to_i420(rgba, 4, 2);
  // Block 1: R = 1 -> U = ((-38) >> 8) + 128 = 127, V = (112 >> 8) + 128 = 128.
  EXPECT_EQ(out.u()[0], 127);
  EXPECT_EQ(out.v()[0], 128);
  // Block 2: R = (255 + 2) >> 2 = 64, B = (765 + 2) >> 2 = 191.
  EXPECT_EQ(out.u()[1], ((-38 * 64 + 112 * 191) >> 8) + 128);
  EXPECT_EQ(out.v()[1], ((112 * 64 - 18 * 191) >> 8) + 128);
  EXPECT_EQ(out.y()[0], 16);
  EXPECT_EQ(out.y()[1], ((66 * 1) >> 8) + 16);
}

TEST(RgbaToI420, VectorFormGivesThePlainLoopsBytes) {
  // Random pixels, widths around the 16-pixel step, and the extremes that test every lane's
  // range.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (std::uint32_t width : {2u, 14u, 16u, 18u, 46u, 64u, 1922u}) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      const std::uint32_t height = 6;
      std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
      for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = pattern == 0 ? next() : pattern == 1 ? (i % 8 < 4 ? 255 : 0) : (i % 3 ? 255 : 0);
      }
      I420Picture plain, vector;
      rgba_to_i420(rgba, width, height, plain, false);
      rgba_to_i420(rgba, width, height, vector, true);
      EXPECT_EQ(plain.data, vector.data) << width << " pattern " << pattern;
    }
  }
}

TEST(I420ToNv12, InterleavesUAndVAfterTheLumaPlane) {
  I420Picture i420;
  i420.width = 4;
  i420.height = 2;
  i420.data = {1, 2, 3, 4, 5, 6, 7, 8, /*U*/ 10, 11, /*V*/ 20, 21};
  std::vector<std::uint8_t> nv12(3, 0xEE);  // stale bytes must not survive
  i420_to_nv12(i420, nv12);
  EXPECT_EQ(nv12, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 11, 21}));
}

TEST(RgbaRowsToNv12, UsesEachRowsFirstWidthPixels) {
  // A 5-pixel-wide picture (row length 20) given to a 4-wide conversion: the fifth column is
  // green and must not leak into the result.
  std::vector<std::uint8_t> pixels;
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 4; ++x)
      pixels.insert(pixels.end(), {255, 0, 0, 255});
    pixels.insert(pixels.end(), {0, 255, 0, 255});
  }
  I420Picture scratch;
  std::vector<std::uint8_t> nv12;
  ASSERT_TRUE(rgba_rows_to_nv12(pixels, 20, 4, 2, scratch, nv12));
  EXPECT_EQ(nv12, (std::vector<std::uint8_t>{81, 81, 81, 81, 81, 81, 81, 81, 90, 239, 90, 239}));
}

TEST(RgbaRowsToNv12, RefusesShortPictures) {
  I420Picture scratch;
  std::vector<std::uint8_t> nv12;
  std::vector<std::uint8_t> pixels(20 * 2 - 1);
  auto short_buffer = rgba_rows_to_nv12(pixels, 20, 4, 2, scratch, nv12);
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error().chained_text(), "frame too small");
  std::vector<std::uint8_t> enough(64);
  auto short_rows = rgba_rows_to_nv12(enough, 12, 4, 2, scratch, nv12);
  ASSERT_FALSE(short_rows);
  EXPECT_EQ(short_rows.error().chained_text(), "frame too small");
}

TEST(I420ToRgba, InvertsWithinRoundingAndHonoursStrides) {
  struct Case {
    std::uint8_t y, u, v;
    std::array<std::uint8_t, 3> rgb;
  };
  const Case cases[] = {
      {235, 128, 128, {255, 255, 255}}, {16, 128, 128, {0, 0, 0}},
      {0, 128, 128, {0, 0, 0}},          // below black clamps to 0
      {255, 255, 255, {255, 125, 255}},  // red and blue clamp to 255
      {81, 90, 239, {252, 0, 0}},
  };
  for (const auto& c : cases) {
    // Two columns of luma in a stride of 8, chroma in a stride of 4: padding bytes are 99.
    std::vector<std::uint8_t> y = {c.y, c.y, 99, 99, 99, 99, 99, 99,
                                   c.y, c.y, 99, 99, 99, 99, 99, 99};
    std::vector<std::uint8_t> u = {c.u, 99, 99, 99};
    std::vector<std::uint8_t> v = {c.v, 99, 99, 99};
    const RgbaPicture out = i420_to_rgba({y.data(), 8}, {u.data(), 4}, {v.data(), 4}, 2, 2);
    ASSERT_EQ(out.pixels.size(), 16u);
    for (int p = 0; p < 4; ++p) {
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out.pixels[4 * p + k], c.rgb[k], 1) << int(c.y);
      EXPECT_EQ(out.pixels[4 * p + 3], 255);
    }
  }
}

}  // namespace
}  // namespace zk::media
