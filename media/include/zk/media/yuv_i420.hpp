// BT.601 limited-range conversion between packed RGBA and planar I420.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// Width and height must be even and `rgba` must hold width x height x 4 bytes. The luma formula
// has no rounding term: peers and the tests expect exactly these bytes.
I420Picture rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height);

// As above, reusing `out`'s buffer from picture to picture. `use_vectors` false keeps to the
// plain loops (the vector form gives the same bytes; tests compare the two).
void rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  I420Picture& out, bool use_vectors = true);

// One plane of a decoded picture as the decoder hands it over: rows `stride` bytes apart.
struct PlaneView {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;
};

// The inverse, in floating point; alpha is 255.
RgbaPicture i420_to_rgba(PlaneView y, PlaneView u, PlaneView v, std::uint32_t width,
                         std::uint32_t height);

}  // namespace zk::media
