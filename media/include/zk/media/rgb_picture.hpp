// An 8-bit RGB picture: what JPEG encoding takes.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::media {

// Packed RGB rows, top to bottom, nothing between rows.
struct RgbPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace zk::media
