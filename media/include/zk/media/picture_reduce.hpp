// Pictures decoded straight to a smaller size, so that a small file naming a huge picture never
// takes the huge picture's memory: a JPEG through libjpeg's own scaling, a PNG averaged over
// square blocks of pixels as its rows come in. The caller resamples the result to its exact size.
#pragma once

#include <cstdint>
#include <span>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"
#include "zk/media/picture_decode.hpp"

namespace zk::media {

struct ReducedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

// The size a `width` x `height` picture of `format` is decoded at for a result `least_width`
// wide: a JPEG at the smallest of its eighths, a PNG divided by the largest whole block, that
// keeps it at least `least_width` wide (a narrower picture keeps its size). A BMP keeps its size.
ReducedSize reduced_size(PictureFormat format, std::uint32_t width, std::uint32_t height,
                         std::uint32_t least_width);

// The picture at its reduced size, straight 8-bit RGBA. No more than `max_pixels` pixels of the
// picture are held at any time, nor more than libjpeg's working memory for that many: beyond,
// "the picture is too large" before any pixel memory is taken. An interlaced PNG cannot be
// reduced as it comes in: it is decoded whole within the same limit, then averaged.
zk::Result<RgbaPicture> decode_picture_reduced(std::span<const std::uint8_t> bytes,
                                               std::uint32_t least_width, std::uint64_t max_pixels);

zk::Result<RgbaPicture> decode_png_reduced(std::span<const std::uint8_t> bytes,
                                           std::uint32_t least_width, std::uint64_t max_pixels);
zk::Result<RgbaPicture> decode_jpeg_reduced(std::span<const std::uint8_t> bytes,
                                            std::uint32_t least_width, std::uint64_t max_pixels);

// Each output pixel the mean of a `block` x `block` square of `picture` (fewer at the right and
// bottom edges).
RgbaPicture average_blocks(const RgbaPicture& picture, std::uint32_t block);

}  // namespace zk::media
