#include "zk/client/chat_picture.hpp"

#include <fmt/format.h>

#include "zk/media/picture_decode.hpp"
#include "zk/media/picture_reduce.hpp"

namespace zk::client {

namespace {

std::uint32_t be32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 |
         std::uint32_t{d[at + 2]} << 8 | std::uint32_t{d[at + 3]};
}

std::uint32_t be16(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} << 8 | std::uint32_t{d[at + 1]};
}

bool is_png(std::span<const std::uint8_t> d) {
  return d.size() >= 4 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G';
}

bool is_jpeg(std::span<const std::uint8_t> d) {
  return d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8;
}

// A start-of-frame marker: C0 to CF without DHT (C4), JPG (C8) and DAC (CC).
bool is_start_of_frame(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureSize> jpeg_size(std::span<const std::uint8_t> d) {
  std::size_t at = 2;
  while (at + 4 <= d.size()) {
    if (d[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame
    const std::size_t length = be16(d, at + 2);
    if (is_start_of_frame(marker)) {
      if (at + 9 > d.size()) return std::nullopt;
      return PictureSize{be16(d, at + 7), be16(d, at + 5)};
    }
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> declared_picture_size(std::span<const std::uint8_t> d) {
  if (is_png(d)) {
    if (d.size() < 24 || d[12] != 'I' || d[13] != 'H' || d[14] != 'D' || d[15] != 'R')
      return std::nullopt;
    return PictureSize{be32(d, 16), be32(d, 20)};
  }
  if (is_jpeg(d)) return jpeg_size(d);
  return std::nullopt;
}

std::optional<std::string> chat_picture_refusal(std::span<const std::uint8_t> data) {
  if ((!is_png(data) && !is_jpeg(data)) || data.size() > kChatPictureMaxBytes)
    return fmt::format("a chat picture that is not a PNG or JPEG, or too large ({} bytes): ignored",
                       data.size());
  // A decoder may find a size where this reading finds none, past a stray byte for one.
  const auto size = declared_picture_size(data);
  if (!size) return std::string("a chat picture whose size cannot be read: ignored");
  if (std::uint64_t{size->width} * size->height > kChatPictureMaxPixels)
    return fmt::format("a chat picture of {}x{} pixels, more than {} million: ignored", size->width,
                       size->height, kChatPictureMaxPixels / 1'000'000);
  const auto format = is_png(data) ? media::PictureFormat::png : media::PictureFormat::jpeg;
  if (media::reduced_size(format, size->width, size->height, kChatShownWidth).pixels() >
      kChatDecodePixels)
    return fmt::format("a chat picture that is not a PNG or JPEG, or too large ({} bytes): ignored",
                       data.size());
  return std::nullopt;
}

Result<media::RgbaPicture> decode_chat_picture(std::span<const std::uint8_t> data) {
  return media::decode_picture(data, kChatPictureMaxPixels);
}

Result<media::RgbaPicture> decode_chat_picture_reduced(std::span<const std::uint8_t> data) {
  return media::decode_picture_reduced(data, kChatShownWidth, kChatDecodePixels);
}

}  // namespace zk::client
