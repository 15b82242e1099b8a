#include "zk/media/yuv_i420.hpp"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <algorithm>

namespace zk::media {

// libyuv names formats by their 32-bit word, low byte last: its "ABGR" is our bytes R, G, B, A.

void rgba_to_i420(std::span<const std::uint8_t> rgba, std::size_t stride, std::uint32_t width,
                  std::uint32_t height, I420Picture& out) {
  out.width = width;
  out.height = height;
  out.data.resize(out.luma_size() + 2 * out.chroma_size());
  if (width == 0 || height == 0) return;
  libyuv::ABGRToI420(rgba.data(), static_cast<int>(stride), out.y(), static_cast<int>(width),
                     out.u(), static_cast<int>(width / 2), out.v(), static_cast<int>(width / 2),
                     static_cast<int>(width), static_cast<int>(height));
}

void rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  I420Picture& out) {
  rgba_to_i420(rgba, std::size_t{width} * 4, width, height, out);
}

I420Picture rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height) {
  I420Picture out;
  rgba_to_i420(rgba, width, height, out);
  return out;
}

void rgba_rows_to_i420(std::span<const std::uint8_t> rgba, std::size_t stride, std::uint32_t width,
                       std::uint32_t height, RowSpan rows, I420Picture& out) {
  // Chroma covers pairs of rows: an odd first row starts one earlier, an odd end one later.
  const std::uint32_t first = std::min(rows.first, height) & ~1u;
  const std::uint32_t end = std::min((std::min(rows.end, height) + 1) & ~1u, height);
  if (end <= first) return;
  const std::size_t half = width / 2;
  libyuv::ABGRToI420(rgba.data() + first * stride, static_cast<int>(stride),
                     out.y() + std::size_t{first} * width, static_cast<int>(width),
                     out.u() + first / 2 * half, static_cast<int>(half), out.v() + first / 2 * half,
                     static_cast<int>(half), static_cast<int>(width),
                     static_cast<int>(end - first));
}

RgbaPicture i420_to_rgba(PlaneView y, PlaneView u, PlaneView v, std::uint32_t width,
                         std::uint32_t height) {
  RgbaPicture out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height * 4);
  if (width == 0 || height == 0) return out;
  libyuv::I420ToABGR(y.data, static_cast<int>(y.stride), u.data, static_cast<int>(u.stride), v.data,
                     static_cast<int>(v.stride), out.pixels.data(), static_cast<int>(width) * 4,
                     static_cast<int>(width), static_cast<int>(height));
  return out;
}

}  // namespace zk::media
