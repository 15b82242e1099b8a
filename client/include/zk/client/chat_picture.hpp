// Which chat pictures from the host are shown: PNG or JPEG, at most 921,600 bytes, and no more
// than 40 million pixels by their header and by the decoder's own reading, so that a small file
// cannot make the window unpack a huge picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::client {

inline constexpr std::size_t kChatPictureMaxBytes = 921'600;
inline constexpr std::uint64_t kChatPictureMaxPixels = 40'000'000;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG's or JPEG's header declares; none when the header cannot be read.
std::optional<PictureSize> declared_picture_size(std::span<const std::uint8_t> data);

// Why the picture is not shown (a log line's text after the session label), or none. A picture
// whose size cannot be read is not shown.
std::optional<std::string> chat_picture_refusal(std::span<const std::uint8_t> data);

// A chat picture's pixels, under the same pixel limit as its header.
Result<media::RgbaPicture> decode_chat_picture(std::span<const std::uint8_t> data);

}  // namespace zk::client
