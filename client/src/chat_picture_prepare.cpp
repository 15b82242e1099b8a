#include "zk/client/chat_picture_prepare.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "zk/base/regular_file.hpp"
#include "zk/client/chat_picture.hpp"
#include "zk/media/picture_decode.hpp"
#include "zk/media/picture_reduce.hpp"
#include "zk/media/rgb_picture.hpp"

namespace zk::client {

namespace {

bool starts_as_png(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47;
}

bool starts_as_jpeg(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}

}  // namespace

Result<std::vector<std::uint8_t>> fit_jpeg(media::RgbPicture picture, std::size_t limit) {
  if (picture.width > kMaxChatPictureWidth) {
    const auto height = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        1, std::uint64_t{picture.height} * kMaxChatPictureWidth / picture.width));
    picture = media::resize_triangle(picture, kMaxChatPictureWidth, height);
  }
  // A tall strip is shrunk alike on both sides to the pixels of the widest square.
  const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
  if (pixels > kMaxChatPicturePixels) {
    const double ratio = std::sqrt(static_cast<double>(kMaxChatPicturePixels) / pixels);
    const auto side = [&](std::uint32_t v) {
      return static_cast<std::uint32_t>(std::max(1.0, std::floor(v * ratio)));
    };
    picture = media::resize_triangle(picture, side(picture.width), side(picture.height));
  }
  for (;;) {
    for (const int quality : kJpegQualities) {
      auto jpeg = media::encode_jpeg(picture, quality);
      if (!jpeg) return fail(std::move(jpeg.error()));
      if (jpeg->size() <= limit) return std::move(*jpeg);
    }
    if (picture.width <= kMinShrinkWidth) return fail(Error::from_text("the picture does not fit"));
    picture = media::resize_triangle(picture, picture.width * 3 / 4,
                                     std::max(1u, picture.height * 3 / 4));
  }
}

bool fits_as_sent(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (!(starts_as_png(bytes) || starts_as_jpeg(bytes)) || bytes.size() > limit) return false;
  // By its header: a few bytes may name a picture far larger than anyone is shown. A header that
  // cannot be read tells nothing to go by; the receiver judges such a picture for itself.
  const auto size = declared_picture_size(bytes);
  return !size || (size->width <= kMaxChatPictureWidth &&
                   std::uint64_t{size->width} * size->height <= kMaxChatPicturePixels);
}

Result<std::vector<std::uint8_t>> prepare_picture_file(std::span<const std::uint8_t> bytes,
                                                       std::size_t limit) {
  if (fits_as_sent(bytes, limit)) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  // Reduced as it is decoded, no narrower than what is sent.
  auto decoded =
      media::decode_picture_reduced(bytes, kMaxChatPictureWidth, media::kMaxPicturePixels);
  if (!decoded) return fail(std::move(decoded.error()).context("not a PNG or JPEG picture"));
  media::RgbPicture rgb = media::rgb_from_rgba(decoded->width, decoded->height, decoded->pixels);
  // Gone before the picture is shrunk and encoded, which need room of their own.
  std::vector<std::uint8_t>().swap(decoded->pixels);
  return fit_jpeg(std::move(rgb), limit);
}

Result<std::vector<std::uint8_t>> prepare_screenshot(std::uint32_t width, std::uint32_t height,
                                                     std::span<const std::uint8_t> rgba,
                                                     std::size_t limit) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || rgba.size() / 4 < pixels)
    return fail(Error::from_text("the picture is empty"));
  return fit_jpeg(media::rgb_from_rgba(width, height, rgba), limit);
}

Result<std::vector<std::uint8_t>> read_picture_file(const std::filesystem::path& path) {
  auto fd = base::open_regular_file(path, O_RDONLY);
  if (!fd) return fail(std::move(fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) == 0 &&
      static_cast<std::uint64_t>(info.st_size) > kMaxPictureFileBytes)
    return fail(Error::format("{} is larger than {} MiB", path.filename().string(),
                              kMaxPictureFileBytes >> 20));
  auto text = base::read_at_most(fd->get(), kMaxPictureFileBytes, path.filename().string());
  if (!text) return fail(std::move(text.error()));
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::string_view saved_picture_extension(std::span<const std::uint8_t> bytes) {
  return bytes.size() > 3 && starts_as_png(bytes) ? "png" : "jpg";
}

media::RgbaPicture fit_chat_texture(const media::RgbaPicture& picture) {
  if (picture.width <= kMaxChatTextureWidth) return picture;
  // At least one row: a very wide strip would otherwise shrink to a single pixel.
  const auto target_height = static_cast<std::uint32_t>(std::max<std::uint64_t>(
      1, std::uint64_t{picture.height} * kMaxChatTextureWidth / picture.width));
  const double ratio = std::min(static_cast<double>(kMaxChatTextureWidth) / picture.width,
                                static_cast<double>(target_height) / picture.height);
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v * ratio)));
  };
  return media::resize_triangle(picture, side(picture.width), side(picture.height));
}

Result<media::RgbaPicture> chat_list_picture(std::span<const std::uint8_t> bytes) {
  if (auto refusal = chat_picture_refusal(bytes))
    return fail(Error::from_text(std::move(*refusal)));
  // Never whole: a small file may name a picture far larger than what is shown of it.
  auto picture = decode_chat_picture_reduced(bytes);
  if (!picture) return fail(std::move(picture.error()));
  return fit_chat_texture(*picture);
}

}  // namespace zk::client
