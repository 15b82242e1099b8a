// JPEG through libjpeg-turbo. Its errors jump back to the one function that set the jump, and
// nothing with a destructor lives in that function's frame.
#include <algorithm>
#include <limits>

#include "jpeg_errors.hpp"
#include "zk/media/picture_decode.hpp"
#include "zk/media/picture_reduce.hpp"

namespace zk::media {

namespace {

using jpeg::JpegErrors;

enum class Outcome { decoded, failed, too_large };

constexpr std::uint64_t kLeastJpegMemory = 16u << 20;

void cmyk_to_rgba(std::uint8_t* row, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint8_t* p = row + std::size_t{x} * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    // Adobe writes the inks inverted: 255 is no ink.
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[3] = 255;
  }
}

// `least_width` 0 decodes at full size, else at the reduced size for that width.
Outcome decode_into(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                    std::uint32_t least_width, RgbaPicture& out, JpegErrors& errors) {
  jpeg_decompress_struct info{};
  info.err = jpeg::jumping_errors(errors);
  if (setjmp(errors.jump) != 0) {
    const bool out_of_memory = errors.manager.msg_code == JERR_NO_BACKING_STORE;
    jpeg_destroy_decompress(&info);
    return out_of_memory ? Outcome::too_large : Outcome::failed;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (least_width != 0) {
    const ReducedSize size =
        reduced_size(PictureFormat::jpeg, info.image_width, info.image_height, least_width);
    for (unsigned num = 1; num <= 8; ++num) {
      info.scale_num = num;
      info.scale_denom = 8;
      jpeg_calc_output_dimensions(&info);
      if (info.output_width >= size.width) break;
    }
  } else {
    jpeg_calc_output_dimensions(&info);
  }
  if (std::uint64_t{info.output_width} * info.output_height > max_pixels) {
    jpeg_destroy_decompress(&info);
    return Outcome::too_large;
  }
  // A progressive or multi-scan picture is held whole as coefficients before its first row
  // comes out: they and the rows together stay within what the largest picture may take, with
  // room for libjpeg's own tables. Beyond that libjpeg would want a backing store, which it
  // refuses.
  const std::uint64_t rows = std::uint64_t{info.output_width} * info.output_height * 4;
  info.mem->max_memory_to_use = static_cast<long>(std::clamp<std::uint64_t>(
      max_pixels * 4 - rows, kLeastJpegMemory, std::numeric_limits<long>::max() / 2));
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.pixels.data() + std::size_t{info.output_scanline} * out.width * 4;
    jpeg_read_scanlines(&info, &row, 1);
    if (cmyk) cmyk_to_rgba(row, out.width, info.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return Outcome::decoded;
}

// The picture, or why there is none. `least_width` 0 decodes at full size.
zk::Result<RgbaPicture> decode_at(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels,
                                  std::uint32_t least_width) {
  RgbaPicture picture;
  JpegErrors errors{};
  switch (decode_into(bytes, max_pixels, least_width, picture, errors)) {
    case Outcome::decoded:
      return picture;
    case Outcome::too_large:
      return zk::fail(zk::Error::from_text("the picture is too large"));
    case Outcome::failed:
      break;
  }
  return zk::fail(zk::Error::format("the JPEG picture cannot be read: {}", errors.message));
}

}  // namespace

zk::Result<RgbaPicture> decode_jpeg(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  return decode_at(bytes, max_pixels, 0);
}

zk::Result<RgbaPicture> decode_jpeg_reduced(std::span<const std::uint8_t> bytes,
                                            std::uint32_t least_width, std::uint64_t max_pixels) {
  return decode_at(bytes, max_pixels, std::max<std::uint32_t>(1, least_width));
}

}  // namespace zk::media
