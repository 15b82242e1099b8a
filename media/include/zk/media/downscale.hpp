// Halving a picture until it fits a width limit.
#pragma once

#include <cstdint>

#include "zk/media/captured_frame.hpp"

namespace zk::media {

// Halves the picture while it is wider than `limit` (0 counts as 1) and at least 2 rows high;
// each output byte is the rounded mean of the same byte of four source pixels, and an odd last
// column or row is dropped. Any 4-byte pixel order works. Without a halving, a copy comes back.
CapturedFrame downscale_by_halving(const CapturedFrame& picture, std::uint32_t limit);

}  // namespace zk::media
