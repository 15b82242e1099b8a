// PNG decoding into 8-bit RGBA, for clipboard, chat and branding pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::media {

// A failure reported by libpng while reading.
struct PngReadError {
  std::string text;
  std::string message() const { return text; }
};

// The largest clipboard picture we take: 4096 x 4096 pixels, 64 MiB of RGBA.
inline constexpr std::uint64_t kClipboardPictureMaxPixels = 4096ull * 4096ull;

// Any colour type and bit depth, interlaced or not, becomes straight 8-bit RGBA: 16-bit samples
// are cut to 8 bits, palettes and low bit depths expanded, a transparency chunk becomes alpha and
// pictures without alpha get 255. Only the first frame is read.
//
// Failures: "not a PNG picture" (with libpng's text as the cause) when the signature, the header
// or the chunks before the image data cannot be read; "the picture is too large" when the header
// names more than `max_pixels` pixels (refused before any pixel memory is taken) or the pixel
// memory cannot be had; libpng's own error when the image data is damaged.
zk::Result<RgbaPicture> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

// decode_png with the clipboard's limit.
zk::Result<RgbaPicture> decode_clipboard_png(std::span<const std::uint8_t> bytes);

}  // namespace zk::media
