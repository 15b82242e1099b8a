#include "zk/media/rotation.hpp"

#include <cstddef>
#include <cstring>

namespace zk::media {

CapturedFrame rotate_picture(const CapturedFrame& picture, std::uint16_t degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return picture;
  const std::size_t w = picture.width;
  const std::size_t h = picture.height;
  CapturedFrame out;
  out.pixels.resize(picture.pixels.size());
  out.width = degrees == 180 ? picture.width : picture.height;
  out.height = degrees == 180 ? picture.height : picture.width;
  const std::size_t out_w = out.width;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t tx = 0;
      std::size_t ty = 0;
      if (degrees == 90) {
        tx = h - 1 - y;
        ty = x;
      } else if (degrees == 180) {
        tx = w - 1 - x;
        ty = h - 1 - y;
      } else {
        tx = y;
        ty = w - 1 - x;
      }
      std::memcpy(&out.pixels[(ty * out_w + tx) * 4], &picture.pixels[(y * w + x) * 4], 4);
    }
  }
  return out;
}

}  // namespace zk::media
