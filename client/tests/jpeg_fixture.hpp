// JPEG pictures for the controller's tests, made with libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zk/testsupport/jpeg_maker.hpp"

namespace zk::client::testing {

// A grey JPEG of one shade, at libjpeg's default quality.
inline std::vector<std::uint8_t> grey_jpeg(std::uint32_t width, std::uint32_t height) {
  return testsupport::make_jpeg(width, height, 1, 128, 128, 128, false, 75);
}

// One stray byte before the frame header: libjpeg skips it and reads the size behind it.
inline std::vector<std::uint8_t> with_stray_byte(std::vector<std::uint8_t> jpeg,
                                                 std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(i), 0x00);
      break;
    }
  }
  return jpeg;
}

}  // namespace zk::client::testing
