#include "zk/media/downscale.hpp"

#include <algorithm>
#include <cstddef>

namespace zk::media {

namespace {

CapturedFrame halve(const CapturedFrame& in) {
  CapturedFrame out;
  out.width = in.width / 2;
  out.height = in.height / 2;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  const std::size_t in_row = std::size_t{in.width} * 4;
  const std::size_t out_row = std::size_t{out.width} * 4;
  for (std::size_t y = 0; y < out.height; ++y) {
    const std::uint8_t* top = in.pixels.data() + 2 * y * in_row;
    const std::uint8_t* bottom = top + in_row;
    std::uint8_t* dst = out.pixels.data() + y * out_row;
    for (std::size_t i = 0; i < out_row; ++i) {
      // Byte i of output pixel x comes from bytes of source pixels 2x and 2x + 1.
      const std::size_t a = (i / 4) * 8 + i % 4;
      const unsigned sum = top[a] + top[a + 4] + bottom[a] + bottom[a + 4] + 2u;
      dst[i] = static_cast<std::uint8_t>(sum >> 2);
    }
  }
  return out;
}

}  // namespace

CapturedFrame downscale_by_halving(const CapturedFrame& picture, std::uint32_t limit) {
  limit = std::max<std::uint32_t>(limit, 1);
  CapturedFrame current = picture;
  while (current.width > limit && current.height >= 2)
    current = halve(current);
  return current;
}

}  // namespace zk::media
