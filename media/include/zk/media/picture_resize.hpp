// Resizing straight 8-bit RGBA and RGB pictures.
#pragma once

#include <cstdint>

#include "zk/media/h264_common.hpp"
#include "zk/media/rgb_picture.hpp"

namespace zk::media {

// A three-lobe Lanczos filter, its support widened by the scale when shrinking; a horizontal
// then a vertical pass, each rounded to 8 bits, over premultiplied colour so that transparent
// pixels do not bleed. Sides of 0 count as 1.
RgbaPicture resize_lanczos3(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height);

// Fast resampling for thumbnails: each output pixel is the mean of the source pixels it covers
// (premultiplied), or the one under it when enlarging. Sides of 0 count as 1.
RgbaPicture resize_thumbnail(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height);

// A linear (triangle) filter of support 1, widened by the scale when shrinking, in both
// directions, on straight colour. Sides of 0 count as 1.
RgbPicture resize_triangle(const RgbPicture& picture, std::uint32_t width, std::uint32_t height);
RgbaPicture resize_triangle(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace zk::media
