#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "zk/media/downscale.hpp"
#include "zk/media/pointer_shape.hpp"
#include "zk/media/rotation.hpp"

namespace zk::media {
namespace {

CapturedFrame blank(std::uint32_t w, std::uint32_t h, std::uint8_t value = 0) {
  return CapturedFrame{std::vector<std::uint8_t>(std::size_t{w} * h * 4, value), w, h};
}

TEST(DownscaleByHalving, SizesFollowTheLimit) {
  struct Case {
    std::uint32_t w, h, limit, out_w, out_h;
  };
  const std::vector<Case> cases = {
      {3840, 2160, 1920, 1920, 1080},  // one step
      {3840, 2160, 1000, 960, 540},    // two steps
      {1921, 1081, 1920, 960, 540},    // odd last column and row dropped
      {1920, 1080, 1920, 1920, 1080},  // not wider than the limit: unchanged
      {64, 16, 0, 4, 1},               // limit 0 counts as 1; stops once the height is below 2
      {16, 64, 0, 1, 4},               // ... or the width is 1
      {5000, 1, 100, 5000, 1},         // one row high: returned unchanged
  };
  for (const auto& c : cases) {
    auto out = downscale_by_halving(blank(c.w, c.h, 7), c.limit);
    EXPECT_EQ(out.width, c.out_w) << c.w << "x" << c.h << " limit " << c.limit;
    EXPECT_EQ(out.height, c.out_h) << c.w << "x" << c.h << " limit " << c.limit;
    EXPECT_EQ(out.pixels.size(), std::size_t{c.out_w} * c.out_h * 4);
    EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(out.pixels.size(), 7));
  }
}

TEST(DownscaleByHalving, EachByteIsTheRoundedMeanOfItsFourSourceBytes) {
  // 2 x 2: byte 0 of the four pixels is 0, 1, 1, 1 -> (3 + 2) >> 2 = 1; other bytes differ.
  CapturedFrame in{{0, 10, 200, 255, 1, 11, 201, 255, 1, 12, 202, 254, 1, 13, 203, 254}, 2, 2};
  auto out = downscale_by_halving(in, 1);
  ASSERT_EQ(out.width, 1u);
  ASSERT_EQ(out.height, 1u);
  EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{1, 12, 202, 255}));

  // 3 x 3: the last column and row must not leak into the result.
  CapturedFrame odd = blank(3, 3, 0);
  for (std::size_t y = 0; y < 3; ++y)
    for (std::size_t x = 0; x < 3; ++x)
      if (x == 2 || y == 2) std::fill_n(&odd.pixels[(y * 3 + x) * 4], 4, 255);
  odd.pixels[0] = 4;  // first byte mean (4 + 0 + 0 + 0 + 2) >> 2 = 1
  auto halved = downscale_by_halving(odd, 1);
  EXPECT_EQ(halved.pixels, (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

// A 3 x 2 picture whose pixel n holds the bytes n, n, n, n.
CapturedFrame numbered_3x2() {
  CapturedFrame f = blank(3, 2);
  for (std::size_t i = 0; i < 6; ++i)
    std::fill_n(&f.pixels[i * 4], 4, static_cast<std::uint8_t>(i));
  return f;
}

std::vector<int> pixel_ids(const CapturedFrame& f) {
  std::vector<int> ids;
  for (std::size_t i = 0; i < f.pixels.size(); i += 4)
    ids.push_back(f.pixels[i]);
  return ids;
}

TEST(RotatePicture, TurnsByEachRightAngle) {
  // Source rows: 0 1 2 / 3 4 5.
  struct Case {
    std::uint16_t degrees;
    std::uint32_t w, h;
    std::vector<int> ids;
  };
  const std::vector<Case> cases = {
      {0, 3, 2, {0, 1, 2, 3, 4, 5}},
      {90, 2, 3, {3, 0, 4, 1, 5, 2}},  // the top-left pixel ends at the top-right corner
      {180, 3, 2, {5, 4, 3, 2, 1, 0}},
      {270, 2, 3, {2, 5, 1, 4, 0, 3}},
      {45, 3, 2, {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    auto out = rotate_picture(numbered_3x2(), c.degrees);
    EXPECT_EQ(out.width, c.w) << c.degrees;
    EXPECT_EQ(out.height, c.h) << c.degrees;
    EXPECT_EQ(pixel_ids(out), c.ids) << c.degrees;
  }
  // Turning back undoes a turn.
  EXPECT_EQ(rotate_picture(rotate_picture(numbered_3x2(), 90), 270), numbered_3x2());
  EXPECT_EQ(rotate_picture(blank(1, 1, 9), 180), blank(1, 1, 9));
}

// A 4 x 4 picture of grey 100 with alpha 50, so that an alpha write would show.
CapturedFrame grey_4x4() {
  CapturedFrame f = blank(4, 4);
  for (std::size_t i = 0; i < 16; ++i) {
    f.pixels[i * 4 + 0] = 100;
    f.pixels[i * 4 + 1] = 100;
    f.pixels[i * 4 + 2] = 100;
    f.pixels[i * 4 + 3] = 50;
  }
  return f;
}

std::array<std::uint8_t, 4> at(const CapturedFrame& f, std::size_t x, std::size_t y) {
  const std::uint8_t* p = &f.pixels[(y * f.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

using Px = std::array<std::uint8_t, 4>;

TEST(DrawPointer, MonochromeMasks) {
  // 4 wide, 4 rows of shape = 2 rows of AND mask, then 2 of XOR mask; pitch 1 byte.
  // Row 0: AND 0011 XOR 0101 -> col0 (0,0)=black, col1 (0,1)=white, col2 (1,0)=kept, col3
  // (1,1)=inverted. Row 1: AND 1111 XOR 0000 -> all kept.
  PointerState p{.visible = true, .x = 1, .y = 1, .shape = {}};
  p.shape = PointerShape{.type = 1,
                         .width = 4,
                         .height = 4,
                         .pitch = 1,
                         .hot_x = 1,
                         .hot_y = 1,
                         .bytes = {0b00110000, 0b11110000, 0b01010000, 0b00000000}};
  auto f = grey_4x4();
  draw_pointer(f, p);
  EXPECT_EQ(at(f, 0, 0), (Px{0, 0, 0, 50}));
  EXPECT_EQ(at(f, 1, 0), (Px{255, 255, 255, 50}));
  EXPECT_EQ(at(f, 2, 0), (Px{100, 100, 100, 50}));
  EXPECT_EQ(at(f, 3, 0), (Px{155, 155, 155, 50}));
  for (std::size_t x = 0; x < 4; ++x)
    EXPECT_EQ(at(f, x, 1), (Px{100, 100, 100, 50}));

  // Mask bytes beyond the shape count as 0: AND 0 and XOR 0 give black.
  p.shape.bytes = {0b11110000};
  p.shape.height = 4;
  f = grey_4x4();
  draw_pointer(f, p);
  EXPECT_EQ(at(f, 0, 0), (Px{100, 100, 100, 50}));  // AND 1, XOR (missing) 0: kept
  EXPECT_EQ(at(f, 0, 1), (Px{0, 0, 0, 50}));        // row 1: AND and XOR both missing
}

TEST(DrawPointer, ColourBlendsByAlphaAndClips) {
  // 2 x 2 shape (B, G, R, A): opaque red, transparent, half blue, opaque white.
  PointerState p{.visible = true, .x = 3, .y = 3, .shape = {}};
  p.shape = PointerShape{.type = 2,
                         .width = 2,
                         .height = 2,
                         .pitch = 8,
                         .hot_x = 0,
                         .hot_y = 0,
                         .bytes = {0, 0, 255, 255, 9, 9, 9, 0, 255, 0, 0, 128, 255, 255, 255, 255}};
  auto f = grey_4x4();
  draw_pointer(f, p);
  // Only the shape's top-left pixel lands inside, at (3, 3).
  EXPECT_EQ(at(f, 3, 3), (Px{255, 0, 0, 50}));
  EXPECT_EQ(at(f, 2, 2), (Px{100, 100, 100, 50}));

  p.x = 0;
  p.y = 0;
  f = grey_4x4();
  draw_pointer(f, p);
  EXPECT_EQ(at(f, 0, 0), (Px{255, 0, 0, 50}));
  EXPECT_EQ(at(f, 1, 0), (Px{100, 100, 100, 50}));
  // (255 * 128 + 100 * 127) / 255 = 177 for blue; (0 * 128 + 100 * 127) / 255 = 49 otherwise.
  EXPECT_EQ(at(f, 0, 1), (Px{49, 49, 177, 50}));
  EXPECT_EQ(at(f, 1, 1), (Px{255, 255, 255, 50}));

  // A hot spot shifts the shape up and left, past the picture's edge.
  p.x = 0;
  p.y = 0;
  p.shape.hot_x = 1;
  p.shape.hot_y = 1;
  f = grey_4x4();
  draw_pointer(f, p);
  EXPECT_EQ(at(f, 0, 0), (Px{255, 255, 255, 50}));
}

TEST(DrawPointer, MaskedColourReplacesOrExclusiveOrs) {
  PointerState p{.visible = true, .x = 2, .y = 2, .shape = {}};
  p.shape = PointerShape{.type = 4,
                         .width = 2,
                         .height = 1,
                         .pitch = 8,
                         .hot_x = 0,
                         .hot_y = 0,
                         .bytes = {10, 20, 30, 0, 0xff, 0x0f, 0x01, 0xff}};
  auto f = grey_4x4();
  draw_pointer(f, p);
  EXPECT_EQ(at(f, 2, 2), (Px{30, 20, 10, 50}));
  EXPECT_EQ(at(f, 3, 2), (Px{100 ^ 0x01, 100 ^ 0x0f, 100 ^ 0xff, 50}));
}

TEST(DrawPointer, DrawsNothingWhenHiddenShapelessOrOfUnknownType) {
  PointerShape opaque{.type = 2,
                      .width = 1,
                      .height = 1,
                      .pitch = 4,
                      .hot_x = 0,
                      .hot_y = 0,
                      .bytes = {0, 0, 0, 255}};
  struct Case {
    const char* what;
    PointerState pointer;
  };
  PointerShape unknown = opaque;
  unknown.type = 3;
  const std::vector<Case> cases = {
      {"hidden", {false, 1, 1, opaque}},
      {"no shape yet", {true, 1, 1, {}}},
      {"unknown type", {true, 1, 1, unknown}},
      {"entirely outside", {true, -5, 100, opaque}},
  };
  for (const auto& c : cases) {
    auto f = grey_4x4();
    draw_pointer(f, c.pointer);
    EXPECT_EQ(f, grey_4x4()) << c.what;
  }
}

}  // namespace
}  // namespace zk::media
