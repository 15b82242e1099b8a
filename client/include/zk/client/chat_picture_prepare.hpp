// Making a picture fit a chat message: PNG or JPEG files that already fit go as they are,
// anything else is decoded and sent as a JPEG, smaller and coarser until it fits the limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"
#include "zk/media/jpeg_encode.hpp"
#include "zk/media/picture_resize.hpp"

namespace zk::client {

inline constexpr std::array<int, 3> kJpegQualities{85, 70, 55};
inline constexpr std::uint32_t kMaxChatPictureWidth = 2560;
// No picture is sent with more pixels than a square of that width.
inline constexpr std::uint64_t kMaxChatPicturePixels =
    std::uint64_t{kMaxChatPictureWidth} * kMaxChatPictureWidth;
inline constexpr std::uint32_t kMinShrinkWidth = 64;
// A picture file larger than this is refused before it is read.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{64} << 20;
// Pictures in the chat list are at most this wide.
inline constexpr std::uint32_t kMaxChatTextureWidth = 800;

// At most 2560 wide and 2560 x 2560 pixels, then qualities 85, 70, 55, then three quarters of
// the size and again, down to 64 pixels wide: "the picture does not fit".
Result<std::vector<std::uint8_t>> fit_jpeg(media::RgbPicture picture, std::size_t limit);

// Whether a picture file goes as it is: a PNG or JPEG within the limit whose header names no
// more than 2560 pixels across and 2560 x 2560 in all (or names no size that can be read).
bool fits_as_sent(std::span<const std::uint8_t> bytes, std::size_t limit);

// The bytes themselves when they fit as sent, else a JPEG made from the decoded picture (alpha
// dropped): "not a PNG or JPEG picture" with the decoder's reason.
Result<std::vector<std::uint8_t>> prepare_picture_file(std::span<const std::uint8_t> bytes,
                                                       std::size_t limit);

// A screen picture of straight RGBA as a JPEG within the limit; "the picture is empty" for no
// pixels or too few bytes.
Result<std::vector<std::uint8_t>> prepare_screenshot(std::uint32_t width, std::uint32_t height,
                                                     std::span<const std::uint8_t> rgba,
                                                     std::size_t limit);

// A picture file's bytes, refused unread above kMaxPictureFileBytes; never through a symbolic
// link, never from a FIFO or device.
Result<std::vector<std::uint8_t>> read_picture_file(const std::filesystem::path& path);

// "png" for PNG bytes, else "jpg": the extension a saved copy gets.
std::string_view saved_picture_extension(std::span<const std::uint8_t> bytes);

// The size of a picture's texture in the chat list: at most 800 pixels wide, the height scaled
// alike; narrower pictures keep their size.
media::RgbaPicture fit_chat_texture(const media::RgbaPicture& picture);

// A received or sent picture ready to become a texture of the chat list, for a worker thread:
// refused by its header above the chat picture limits before any pixel is decoded, then decoded
// and fitted. The refusal's text, or the decoder's error.
Result<media::RgbaPicture> chat_list_picture(std::span<const std::uint8_t> bytes);

}  // namespace zk::client
