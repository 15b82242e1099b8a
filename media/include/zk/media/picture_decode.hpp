// Pictures recognised from their content, never from a name, and decoded to straight 8-bit RGBA:
// PNG, JPEG and BMP. The size a header claims is checked before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::media {

// At most 512 MiB of RGBA for one picture.
inline constexpr std::uint64_t kMaxPicturePixels = (std::uint64_t{512} << 20) / 4;

enum class PictureFormat : std::uint8_t { png, jpeg, bmp };

// The format the first bytes announce, or none.
std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> bytes);

// Any of the three formats; "the picture is too large" above `max_pixels`.
zk::Result<RgbaPicture> decode_picture(std::span<const std::uint8_t> bytes,
                                       std::uint64_t max_pixels = kMaxPicturePixels);

zk::Result<RgbaPicture> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);
// Uncompressed and bit-field BMPs of 1, 4, 8, 16, 24 and 32 bits per pixel.
zk::Result<RgbaPicture> decode_bmp(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

}  // namespace zk::media
