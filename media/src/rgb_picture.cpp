#include "zk/media/rgb_picture.hpp"

#include <libyuv/convert_from_argb.h>

#include <climits>
#include <cstddef>

namespace zk::media {

RgbPicture rgb_from_rgba(std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = std::size_t{width} * height;
  RgbPicture rgb{std::vector<std::uint8_t>(pixels * 3), width, height};
  if (width <= INT_MAX / 4 && height <= INT_MAX) {
    // libyuv's ARGB to RGB24 drops every fourth byte whatever the first three hold: in memory
    // its ARGB is B, G, R, A and its RGB24 B, G, R.
    libyuv::ARGBToRGB24(rgba.data(), static_cast<int>(width * 4), rgb.pixels.data(),
                        static_cast<int>(width * 3), static_cast<int>(width),
                        static_cast<int>(height));
    return rgb;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb.pixels[i * 3] = rgba[i * 4];
    rgb.pixels[i * 3 + 1] = rgba[i * 4 + 1];
    rgb.pixels[i * 3 + 2] = rgba[i * 4 + 2];
  }
  return rgb;
}

}  // namespace zk::media
