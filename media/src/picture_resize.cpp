#include "zk/media/picture_resize.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace zk::media {

namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) {
  return x > -3.0 && x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

std::uint8_t clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

// The weights of each output position over the input positions it reads.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<double> weights;  // `stride` per output position
  std::size_t stride = 0;
};

Taps lanczos_taps(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / out;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  Taps taps;
  taps.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 1;
  taps.first.resize(out);
  taps.count.resize(out);
  taps.weights.assign(taps.stride * out, 0.0);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(centre - support + 0.5, 0.0));
    const auto hi =
        std::min(static_cast<std::int64_t>(centre + support + 0.5), static_cast<std::int64_t>(in));
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(hi - lo, 0, taps.stride));
    double* w = &taps.weights[o * taps.stride];
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      w[i] = lanczos3((static_cast<double>(lo) + i - centre + 0.5) / filter_scale);
      total += w[i];
    }
    if (total != 0.0) {
      for (std::size_t i = 0; i < n; ++i)
        w[i] /= total;
    }
    taps.first[o] = static_cast<std::uint32_t>(lo);
    taps.count[o] = static_cast<std::uint32_t>(n);
  }
  return taps;
}

std::vector<std::uint8_t> premultiply(const RgbaPicture& p) {
  std::vector<std::uint8_t> out(p.pixels.size());
  for (std::size_t i = 0; i + 3 < p.pixels.size(); i += 4) {
    const unsigned a = p.pixels[i + 3];
    for (int c = 0; c < 3; ++c) {
      const unsigned t = p.pixels[i + c] * a + 128;
      out[i + c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    }
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

void unpremultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      pixels[i + c] =
          a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (pixels[i + c] * 255 + a / 2) / a));
  }
}

// One pass along rows (horizontal) or columns: `lines` lines of `in_len` pixels become lines of
// taps.first.size() pixels; `step` is the distance between neighbours along a line, in pixels.
void convolve(const std::uint8_t* src, std::uint8_t* dst, const Taps& taps, std::uint32_t lines,
              std::size_t src_line, std::size_t src_step, std::size_t dst_line,
              std::size_t dst_step) {
  const std::size_t out_len = taps.first.size();
  for (std::uint32_t l = 0; l < lines; ++l) {
    for (std::size_t o = 0; o < out_len; ++o) {
      double sum[4] = {0, 0, 0, 0};
      const double* w = &taps.weights[o * taps.stride];
      const std::uint8_t* p = src + l * src_line + taps.first[o] * src_step * 4;
      for (std::uint32_t i = 0; i < taps.count[o]; ++i, p += src_step * 4) {
        for (int c = 0; c < 4; ++c)
          sum[c] += w[i] * p[c];
      }
      std::uint8_t* q = dst + l * dst_line + o * dst_step * 4;
      for (int c = 0; c < 4; ++c)
        q[c] = clamp8(sum[c]);
    }
  }
}

bool usable(const RgbaPicture& p) {
  return p.width > 0 && p.height > 0 && p.pixels.size() >= std::size_t{p.width} * p.height * 4;
}

}  // namespace

RgbaPicture resize_lanczos3(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  RgbaPicture out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  if (!usable(picture)) return out;
  const std::vector<std::uint8_t> source = premultiply(picture);
  const std::uint32_t in_w = picture.width, in_h = picture.height;

  // Horizontal pass: in_h rows of in_w pixels to in_h rows of width pixels.
  std::vector<std::uint8_t> middle(std::size_t{width} * in_h * 4);
  convolve(source.data(), middle.data(), lanczos_taps(in_w, width), in_h, std::size_t{in_w} * 4, 1,
           std::size_t{width} * 4, 1);
  // Vertical pass: width columns of in_h pixels to width columns of height pixels.
  convolve(middle.data(), out.pixels.data(), lanczos_taps(in_h, height), width, 4, width, 4, width);
  unpremultiply(out.pixels);
  return out;
}

RgbaPicture resize_thumbnail(const RgbaPicture& picture, std::uint32_t width,
                             std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  RgbaPicture out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
  if (!usable(picture)) return out;
  const std::vector<std::uint8_t> source = premultiply(picture);
  auto span_of = [](std::uint32_t o, std::uint32_t in, std::uint32_t n) {
    std::uint64_t lo = std::uint64_t{o} * in / n;
    std::uint64_t hi = (std::uint64_t{o} + 1) * in / n;
    if (hi <= lo) hi = lo + 1;
    return std::pair<std::uint32_t, std::uint32_t>(
        static_cast<std::uint32_t>(lo),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(hi, in)));
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto [y0, y1] = span_of(y, picture.height, height);
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto [x0, x1] = span_of(x, picture.width, width);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* p = &source[(std::size_t{sy} * picture.width + x0) * 4];
        for (std::uint32_t sx = x0; sx < x1; ++sx, p += 4) {
          for (int c = 0; c < 4; ++c)
            sum[c] += p[c];
        }
      }
      const std::uint64_t n = std::uint64_t{y1 - y0} * (x1 - x0);
      std::uint8_t* q = &out.pixels[(std::size_t{y} * width + x) * 4];
      for (int c = 0; c < 4; ++c)
        q[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  unpremultiply(out.pixels);
  return out;
}

}  // namespace zk::media
