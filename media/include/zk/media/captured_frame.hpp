// One captured picture of a monitor.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::media {

// RGBA, 4 bytes per pixel, rows top to bottom, each row exactly width x 4 bytes.
struct CapturedFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CapturedFrame&, const CapturedFrame&) = default;
};

}  // namespace zk::media
