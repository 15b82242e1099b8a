#include "zk/media/picture_decode.hpp"

#include "zk/media/png_decode.hpp"

namespace zk::media {

std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> bytes) {
  constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()))
    return PictureFormat::png;
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return PictureFormat::jpeg;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return PictureFormat::bmp;
  return std::nullopt;
}

zk::Result<RgbaPicture> decode_picture(std::span<const std::uint8_t> bytes,
                                       std::uint64_t max_pixels) {
  const auto format = sniff_picture_format(bytes);
  if (!format) {
    return zk::fail(
        zk::Error::from_text("the picture is in none of the formats PNG, JPEG and BMP"));
  }
  switch (*format) {
    case PictureFormat::png:
      return decode_png(bytes, max_pixels);
    case PictureFormat::jpeg:
      return decode_jpeg(bytes, max_pixels);
    case PictureFormat::bmp:
      return decode_bmp(bytes, max_pixels);
  }
  return zk::fail(zk::Error::from_text("the picture is in none of the formats PNG, JPEG and BMP"));
}

}  // namespace zk::media
