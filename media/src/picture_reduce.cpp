#include "zk/media/picture_reduce.hpp"

#include <algorithm>

namespace zk::media {

namespace {

std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>((a + b - 1) / b);
}

}  // namespace

ReducedSize reduced_size(PictureFormat format, std::uint32_t width, std::uint32_t height,
                         std::uint32_t least_width) {
  const std::uint32_t least = std::max<std::uint32_t>(1, least_width);
  if (width <= least || format == PictureFormat::bmp) return {width, height};
  if (format == PictureFormat::jpeg) {
    // libjpeg's sizes for num/8: each side rounded up.
    for (std::uint32_t num = 1; num < 8; ++num) {
      const std::uint32_t w = ceil_div(std::uint64_t{width} * num, 8);
      if (w >= least) return {w, ceil_div(std::uint64_t{height} * num, 8)};
    }
    return {width, height};
  }
  const std::uint32_t block = width / least;
  return {ceil_div(width, block), ceil_div(height, block)};
}

RgbaPicture average_blocks(const RgbaPicture& picture, std::uint32_t block) {
  if (block <= 1) return picture;
  RgbaPicture out;
  out.width = ceil_div(picture.width, block);
  out.height = ceil_div(picture.height, block);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    const std::uint32_t y0 = oy * block, y1 = std::min(picture.height, y0 + block);
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      const std::uint32_t x0 = ox * block, x1 = std::min(picture.width, x0 + block);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* p = &picture.pixels[(std::size_t{y} * picture.width + x0) * 4];
        for (std::uint32_t x = x0; x < x1; ++x, p += 4)
          for (int c = 0; c < 4; ++c)
            sum[c] += p[c];
      }
      const std::uint64_t n = std::uint64_t{y1 - y0} * (x1 - x0);
      std::uint8_t* o = &out.pixels[(std::size_t{oy} * out.width + ox) * 4];
      for (int c = 0; c < 4; ++c)
        o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

zk::Result<RgbaPicture> decode_picture_reduced(std::span<const std::uint8_t> bytes,
                                               std::uint32_t least_width,
                                               std::uint64_t max_pixels) {
  const auto format = sniff_picture_format(bytes);
  if (format == PictureFormat::png) return decode_png_reduced(bytes, least_width, max_pixels);
  if (format == PictureFormat::jpeg) return decode_jpeg_reduced(bytes, least_width, max_pixels);
  return decode_picture(bytes, max_pixels);
}

}  // namespace zk::media
