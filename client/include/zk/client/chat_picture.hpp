// Which chat pictures from the host are shown: PNG or JPEG, at most 921,600 bytes, and no more
// than 40 million pixels by their header, so that a small file cannot make the window unpack a
// huge picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zk::client {

inline constexpr std::size_t kChatPictureMaxBytes = 921'600;
inline constexpr std::uint64_t kChatPictureMaxPixels = 40'000'000;

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a PNG's or JPEG's header declares; none when the header cannot be read.
std::optional<PictureSize> declared_picture_size(std::span<const std::uint8_t> data);

// Why the picture is not shown (a log line's text after the session label), or none.
std::optional<std::string> chat_picture_refusal(std::span<const std::uint8_t> data);

}  // namespace zk::client
