// An 8-bit RGB picture: what JPEG encoding takes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zk::media {

// Packed RGB rows, top to bottom, nothing between rows.
struct RgbPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture of `rgba` (packed RGBA rows, at least width x height x 4 bytes) without its alpha.
RgbPicture rgb_from_rgba(std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> rgba);

}  // namespace zk::media
