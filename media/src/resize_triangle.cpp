#include <algorithm>
#include <cmath>

#include "zk/media/picture_resize.hpp"

namespace zk::media {

namespace {

struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// For each output position, the source positions it reads and their normalised weights.
std::vector<Tap> taps(std::uint32_t from, std::uint32_t to) {
  const double ratio = static_cast<double>(from) / to;
  const double scale = std::max(1.0, ratio);
  const double support = scale;
  std::vector<Tap> out(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto left = static_cast<std::int64_t>(std::floor(centre - support));
    const auto right = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t first = std::max<std::int64_t>(0, left);
    const std::int64_t last = std::min<std::int64_t>(from - 1, right);
    Tap& tap = out[i];
    tap.first = static_cast<std::uint32_t>(first);
    double total = 0;
    for (std::int64_t j = first; j <= last; ++j) {
      const double w = std::max(0.0, 1.0 - std::fabs((j + 0.5 - centre) / scale));
      tap.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      tap.weights.assign(1, 1.0F);
      tap.first = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
          static_cast<std::int64_t>(centre), 0, static_cast<std::int64_t>(from) - 1));
      continue;
    }
    for (float& w : tap.weights)
      w = static_cast<float>(w / total);
  }
  return out;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Packed rows of `channels` bytes a pixel, across first into a picture as tall as the source,
// then down.
std::vector<std::uint8_t> resample(const std::vector<std::uint8_t>& pixels, std::uint32_t from_w,
                                   std::uint32_t from_h, int channels, std::uint32_t width,
                                   std::uint32_t height) {
  const std::size_t ch = static_cast<std::size_t>(channels);
  if (from_w == 0 || from_h == 0 || pixels.size() < std::size_t{from_w} * from_h * ch)
    return std::vector<std::uint8_t>(std::size_t{width} * height * ch, 0);
  const std::vector<Tap> across = taps(from_w, width);
  std::vector<float> middle(std::size_t{width} * from_h * ch);
  for (std::uint32_t y = 0; y < from_h; ++y) {
    const std::uint8_t* row = pixels.data() + std::size_t{y} * from_w * ch;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Tap& tap = across[x];
      float* m = &middle[(std::size_t{y} * width + x) * ch];
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const std::uint8_t* p = row + (tap.first + k) * ch;
        for (std::size_t c = 0; c < ch; ++c)
          m[c] += tap.weights[k] * p[c];
      }
    }
  }
  const std::vector<Tap> down = taps(from_h, height);
  std::vector<std::uint8_t> out(std::size_t{width} * height * ch);
  std::vector<float> sum(ch);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Tap& tap = down[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      std::fill(sum.begin(), sum.end(), 0.0F);
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* m = &middle[((tap.first + k) * width + x) * ch];
        for (std::size_t c = 0; c < ch; ++c)
          sum[c] += tap.weights[k] * m[c];
      }
      std::uint8_t* o = &out[(std::size_t{y} * width + x) * ch];
      for (std::size_t c = 0; c < ch; ++c)
        o[c] = to_byte(sum[c]);
    }
  }
  return out;
}

}  // namespace

RgbPicture resize_triangle(const RgbPicture& picture, std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  return RgbPicture{resample(picture.pixels, picture.width, picture.height, 3, width, height),
                    width, height};
}

RgbaPicture resize_triangle(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  return RgbaPicture{resample(picture.pixels, picture.width, picture.height, 4, width, height),
                     width, height};
}

}  // namespace zk::media
