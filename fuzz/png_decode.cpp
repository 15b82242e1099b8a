// Arbitrary bytes as a PNG file under a small pixel limit: nothing crashes, and a decoded picture
// always has exactly width x height x 4 bytes within the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zk/media/png_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kMaxPixels = 512 * 512;
  auto picture = zk::media::decode_png(std::span(data, size), kMaxPixels);
  if (picture) {
    const std::uint64_t pixels = std::uint64_t{picture->width} * picture->height;
    if (pixels > kMaxPixels || picture->pixels.size() != pixels * 4) std::abort();
  }
  return 0;
}
