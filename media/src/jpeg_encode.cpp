// libjpeg's errors jump back to the one function that set the jump; nothing with a destructor
// lives in that function's frame.
#include "zk/media/jpeg_encode.hpp"

#include <cstdlib>

#include "jpeg_errors.hpp"

namespace zk::media {

namespace {

using jpeg::JpegErrors;

// The encoded bytes in `out` (malloc'ed by libjpeg), or false with the reason in `errors`.
bool encode_into(const RgbPicture& picture, int quality, unsigned char*& out, unsigned long& size,
                 JpegErrors& errors) {
  jpeg_compress_struct info{};
  info.err = jpeg::jumping_errors(errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{picture.width} * 3;
  while (info.next_scanline < info.image_height) {
    // libjpeg reads the row only; its interface is not const.
    auto* row = const_cast<JSAMPLE*>(picture.pixels.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

zk::Result<std::vector<std::uint8_t>> encode_jpeg(const RgbPicture& picture, int quality) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() < std::size_t{picture.width} * picture.height * 3)
    return zk::fail(zk::Error::from_text("the picture is empty"));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  JpegErrors errors{};
  const bool encoded = encode_into(picture, quality, out, size, errors);
  std::vector<std::uint8_t> bytes;
  if (encoded) bytes.assign(out, out + size);
  std::free(out);
  if (!encoded) return zk::fail(zk::Error::from_text(errors.message));
  return bytes;
}

}  // namespace zk::media
