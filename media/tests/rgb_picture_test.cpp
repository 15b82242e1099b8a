// Dropping alpha keeps each pixel's first three bytes in order, at any width.
#include "zk/media/rgb_picture.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace zk::media {
namespace {

TEST(RgbFromRgba, KeepsRedGreenAndBlueOfEveryPixel) {
  for (const auto& [w, h] :
       {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {3, 5}, {17, 3}, {64, 2}, {1921, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
      rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 5);
    const RgbPicture rgb = rgb_from_rgba(w, h, rgba);
    ASSERT_EQ(rgb.width, w);
    ASSERT_EQ(rgb.height, h);
    ASSERT_EQ(rgb.pixels.size(), std::size_t{w} * h * 3);
    for (std::size_t p = 0; p < std::size_t{w} * h; ++p)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_EQ(rgb.pixels[p * 3 + c], rgba[p * 4 + c]) << p << " " << c;
  }
}

}  // namespace
}  // namespace zk::media
