// Which chat pictures from the host are shown: PNG or JPEG, at most 921,600 bytes, no more than
// 40 million pixels by their header and by the decoder's own reading, and no larger at the size
// they are decoded at than the pixels one picture in flight may take, so that a small file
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
// Pictures are shown at most this wide, and decoded at a size reduced towards it.
inline constexpr std::uint32_t kChatShownWidth = 800;
// The pixels one picture may hold while it is decoded and fitted for the chat list: as many as
// the largest picture a sender makes (2560 x 2560) takes whole.
inline constexpr std::uint64_t kChatDecodePixels = 2560ull * 2560ull;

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

// The picture decoded at its size reduced towards the chat list's width, within
// kChatDecodePixels.
Result<media::RgbaPicture> decode_chat_picture_reduced(std::span<const std::uint8_t> data);

}  // namespace zk::client
