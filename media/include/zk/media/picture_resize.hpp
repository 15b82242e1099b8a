// Resizing straight 8-bit RGBA pictures.
#pragma once

#include <cstdint>

#include "zk/media/h264_common.hpp"

namespace zk::media {

// A three-lobe Lanczos filter, its support widened by the scale when shrinking; a horizontal
// then a vertical pass, each rounded to 8 bits, over premultiplied colour so that transparent
// pixels do not bleed. Sides of 0 count as 1.
RgbaPicture resize_lanczos3(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height);

// Fast resampling for thumbnails: each output pixel is the mean of the source pixels it covers
// (premultiplied), or the one under it when enlarging. Sides of 0 count as 1.
RgbaPicture resize_thumbnail(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace zk::media
