// The pictures the viewer benchmarks show, made the same way on both sides of a comparison.
#pragma once

#include <cstdint>
#include <vector>

namespace zk::bench {

inline constexpr std::uint32_t kPictureWidth = 1920, kPictureHeight = 1080;

// A 1920 x 1080 RGBA gradient whose green channel is `shade`: two shades make two pictures
// that differ in every pixel.
inline std::vector<std::uint8_t> bench_picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = static_cast<std::uint8_t>(i / 4 % kPictureWidth);
    rgba[i + 1] = shade;
    rgba[i + 2] = static_cast<std::uint8_t>(i / 4 / kPictureWidth);
    rgba[i + 3] = 0xFF;
  }
  return rgba;
}

}  // namespace zk::bench
