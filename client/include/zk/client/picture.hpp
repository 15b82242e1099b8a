// A decoded remote picture, handed around by its shared pixel buffer, never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zk::client {

struct Picture {
  // RGBA, 4 bytes per pixel, rows top to bottom without gaps: width × height × 4 bytes.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  // The decoder's count of pictures: 1 for the first of a session.
  std::uint64_t frame = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace zk::client
