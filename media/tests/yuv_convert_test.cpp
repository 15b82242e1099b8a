#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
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

// The formula the conversions follow, as plain loops: the oracle libyuv is held to.
struct Reference {
  std::vector<std::uint8_t> y, u, v;
};

Reference reference_i420(const std::uint8_t* rgba, std::size_t stride, std::uint32_t w,
                         std::uint32_t h) {
  Reference out;
  for (std::uint32_t row = 0; row < h; ++row) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = rgba + row * stride + 4 * x;
      out.y.push_back(static_cast<std::uint8_t>(((66 * p[0] + 129 * p[1] + 25 * p[2]) >> 8) + 16));
    }
  }
  for (std::uint32_t row = 0; row + 1 < h; row += 2) {
    for (std::uint32_t x = 0; x + 1 < w; x += 2) {
      const std::uint8_t* a = rgba + row * stride + 4 * x;
      const std::uint8_t* c = a + stride;
      const int r = (a[0] + a[4] + c[0] + c[4] + 2) >> 2;
      const int g = (a[1] + a[5] + c[1] + c[5] + 2) >> 2;
      const int b = (a[2] + a[6] + c[2] + c[6] + 2) >> 2;
      out.u.push_back(static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b) >> 8) + 128));
      out.v.push_back(static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b) >> 8) + 128));
    }
  }
  return out;
}

// The largest difference of two planes of equal size.
int largest_difference(const std::uint8_t* a, const std::vector<std::uint8_t>& b) {
  int most = 0;
  for (std::size_t i = 0; i < b.size(); ++i)
    most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

struct Random {
  std::uint32_t seed = 12345;
  std::uint8_t next() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  }
};

TEST(RgbaToI420, ColoursWithinOneLevelOfTheFormula) {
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
      EXPECT_NEAR(out.y()[i], c.y, 1);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(out.u()[i], c.u, 1);
      EXPECT_NEAR(out.v()[i], c.v, 1);
    }
  }
}

// Random pictures and flat extremes, of odd sizes inside rows with padding: the even part is
// converted, within one level of the formula, and nothing past a row's width is read into it.
TEST(RgbaToI420, RandomPicturesOfOddSizesAndStridesWithinOneLevel) {
  Random random;
  struct Size {
    std::uint32_t width, height, padding;
  };
  const Size sizes[] = {{2, 2, 0},    {3, 5, 4},    {17, 9, 12},  {46, 7, 0},
                        {65, 33, 20}, {1921, 3, 8}, {640, 31, 64}};
  for (const Size& s : sizes) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pattern " << pattern);
      const std::size_t stride = std::size_t{s.width} * 4 + s.padding;
      std::vector<std::uint8_t> rgba(stride * s.height);
      for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = pattern == 0 ? random.next() : pattern == 1 ? (i % 8 < 4 ? 255 : 0) : 0;
      const std::uint32_t w = s.width & ~1u;
      const std::uint32_t h = s.height & ~1u;
      I420Picture out;
      out.data.assign(7, 0xEE);  // stale bytes must not survive
      rgba_to_i420(rgba, stride, w, h, out);
      ASSERT_EQ(out.data.size(), std::size_t{w} * h + 2 * std::size_t{w / 2} * (h / 2));
      const Reference want = reference_i420(rgba.data(), stride, w, h);
      EXPECT_LE(largest_difference(out.y(), want.y), 1);
      EXPECT_LE(largest_difference(out.u(), want.u), 1);
      EXPECT_LE(largest_difference(out.v(), want.v), 1);
    }
  }
}

// Converting only the rows that changed into the kept conversion of the picture before gives
// the bytes of converting the new picture whole, whichever rows (odd or even) bound the change.
TEST(RgbaToI420, ChangedRowsIntoTheKeptPictureEqualAWholeConversion) {
  Random random;
  const std::uint32_t w = 48, h = 20;
  const std::size_t stride = w * 4 + 8;
  std::vector<std::uint8_t> before(stride * h);
  for (auto& b : before)
    b = random.next();
  const RowSpan changes[] = {{0, 1}, {3, 4}, {5, 12}, {19, 20}, {0, 20}, {7, 7}};
  for (const RowSpan& rows : changes) {
    SCOPED_TRACE(testing::Message() << "rows " << rows.first << ".." << rows.end);
    std::vector<std::uint8_t> after = before;
    for (std::uint32_t row = rows.first; row < rows.end; ++row)
      for (std::size_t i = 0; i < w * 4; ++i)
        after[row * stride + i] = random.next();
    I420Picture kept, whole;
    rgba_to_i420(before, stride, w, h, kept);
    rgba_rows_to_i420(after, stride, w, h, rows, kept);
    rgba_to_i420(after, stride, w, h, whole);
    EXPECT_EQ(kept.data, whole.data);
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
  const std::vector<std::uint8_t> red{81, 81, 81, 81, 81, 81, 81, 81, 90, 239, 90, 239};
  ASSERT_EQ(nv12.size(), red.size());
  EXPECT_LE(largest_difference(nv12.data(), red), 1);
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

std::uint8_t to_byte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

// Random planes of odd sizes in padded rows against the floating-point BT.601 inverse. libyuv
// works with 6-bit coefficients: its colours come within three levels of the exact formula.
TEST(I420ToRgba, RandomPlanesOfOddSizesAndStridesNearTheExactInverse) {
  Random random;
  struct Size {
    std::uint32_t width, height;
  };
  for (const Size s : {Size{2, 2}, Size{3, 3}, Size{17, 9}, Size{64, 1}, Size{1921, 5}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    const std::uint32_t cw = (s.width + 1) / 2, ch = (s.height + 1) / 2;
    const std::size_t ys = s.width + 5, cs = cw + 3;
    std::vector<std::uint8_t> y(ys * s.height), u(cs * ch), v(cs * ch);
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane)
        b = random.next();
    const RgbaPicture out =
        i420_to_rgba({y.data(), ys}, {u.data(), cs}, {v.data(), cs}, s.width, s.height);
    ASSERT_EQ(out.pixels.size(), std::size_t{s.width} * s.height * 4);
    int most = 0;
    for (std::uint32_t row = 0; row < s.height; ++row) {
      for (std::uint32_t x = 0; x < s.width; ++x) {
        const float yy = 1.1643835f * (float(y[row * ys + x]) - 16.0f);
        const float uu = float(u[row / 2 * cs + x / 2]) - 128.0f;
        const float vv = float(v[row / 2 * cs + x / 2]) - 128.0f;
        const std::uint8_t want[3] = {to_byte(yy + 1.5960267f * vv),
                                      to_byte(yy - 0.39176223f * uu - 0.81296754f * vv),
                                      to_byte(yy + 2.017232f * uu)};
        const std::uint8_t* got = &out.pixels[(std::size_t{row} * s.width + x) * 4];
        for (int k = 0; k < 3; ++k)
          most = std::max(most, std::abs(int(got[k]) - int(want[k])));
        ASSERT_EQ(got[3], 255);
      }
    }
    EXPECT_LE(most, 3);
  }
}

}  // namespace
}  // namespace zk::media
