// NV12, the picture layout hardware H.264 encoders take: the Y plane, then one plane of
// interleaved U, V pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/yuv_i420.hpp"

namespace zk::media {

// Fills `nv12` (resized to width x height x 3 / 2) from an I420 picture.
void i420_to_nv12(const I420Picture& i420, std::vector<std::uint8_t>& nv12);

// The hardware path's whole conversion: takes the first width x 4 bytes of each of the first
// `height` rows, which lie `row_length` bytes apart, converts them to I420 in `scratch` and
// packs that into `nv12`. Width and height must be even. "frame too small" when `pixels` holds
// fewer than row_length x height bytes or a row is shorter than width x 4.
zk::Status rgba_rows_to_nv12(std::span<const std::uint8_t> pixels, std::size_t row_length,
                             std::uint32_t width, std::uint32_t height, I420Picture& scratch,
                             std::vector<std::uint8_t>& nv12);

}  // namespace zk::media
