// PNG encoding of clipboard pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::media {

// A failure reported by libpng while writing.
struct PngError {
  std::string text;
  std::string message() const { return text; }
};

// An 8-bit RGBA PNG holding only IHDR, IDAT and IEND. `pixels` are packed RGBA rows, top to
// bottom; bytes beyond width x height x 4 are ignored. "an empty picture" when either side is 0
// or the buffer is short.
zk::Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> pixels);

}  // namespace zk::media
