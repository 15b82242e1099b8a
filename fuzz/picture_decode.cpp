// Arbitrary bytes as a picture: nothing crashes, a decoded picture has the pixels its size says,
// and it resizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zk/media/picture_decode.hpp"
#include "zk/media/picture_resize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small limit keeps each run quick; the limit itself is what is checked.
  constexpr std::uint64_t kLimit = 1 << 20;
  auto picture = zk::media::decode_picture(std::span(data, size), kLimit);
  if (!picture) return 0;
  const std::uint64_t pixels = std::uint64_t{picture->width} * picture->height;
  if (pixels == 0 || pixels > kLimit || picture->pixels.size() != pixels * 4) std::abort();
  if (zk::media::resize_lanczos3(*picture, 9, 5).pixels.size() != 9 * 5 * 4) std::abort();
  if (zk::media::resize_thumbnail(*picture, 5, 9).pixels.size() != 5 * 9 * 4) std::abort();
  return 0;
}
