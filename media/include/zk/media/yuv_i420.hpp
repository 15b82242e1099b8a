// BT.601 limited-range conversion between packed RGBA and planar I420, on libyuv.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zk/media/captured_frame.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::media {

// Y plane of width x height bytes, then U and V planes of (width / 2) x (height / 2) bytes each,
// rows packed.
struct I420Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;

  std::size_t luma_size() const { return std::size_t{width} * height; }
  std::size_t chroma_size() const { return std::size_t{width / 2} * (height / 2); }
  std::uint8_t* y() { return data.data(); }
  std::uint8_t* u() { return data.data() + luma_size(); }
  std::uint8_t* v() { return data.data() + luma_size() + chroma_size(); }
  const std::uint8_t* y() const { return data.data(); }
  const std::uint8_t* u() const { return data.data() + luma_size(); }
  const std::uint8_t* v() const { return data.data() + luma_size() + chroma_size(); }
};

// Width and height must be even; `rgba` holds `height` rows `stride` bytes apart (at least
// width x 4), of which the first width pixels are converted. Reuses `out`'s buffer.
void rgba_to_i420(std::span<const std::uint8_t> rgba, std::size_t stride, std::uint32_t width,
                  std::uint32_t height, I420Picture& out);

// As above for packed rows.
void rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  I420Picture& out);
I420Picture rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height);

// Converts only `rows` (widened to whole pairs of rows) into `out`, which already holds the
// conversion of an earlier picture of this size: the rows outside stay as they are.
void rgba_rows_to_i420(std::span<const std::uint8_t> rgba, std::size_t stride, std::uint32_t width,
                       std::uint32_t height, RowSpan rows, I420Picture& out);

// One plane of a decoded picture as the decoder hands it over: rows `stride` bytes apart.
struct PlaneView {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
};

// The inverse; alpha is 255.
RgbaPicture i420_to_rgba(PlaneView y, PlaneView u, PlaneView v, std::uint32_t width,
                         std::uint32_t height);

}  // namespace zk::media
