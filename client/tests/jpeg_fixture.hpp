// JPEG pictures for the controller's tests, made with libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace zk::client::testing {

// A grey JPEG of one shade made with libjpeg.
inline std::vector<std::uint8_t> grey_jpeg(std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(width, 128);
  while (info.next_scanline < height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> file(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return file;
}

// One stray byte before the frame header: libjpeg skips it and reads the size behind it.
inline std::vector<std::uint8_t> with_stray_byte(std::vector<std::uint8_t> jpeg,
                                                 std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(i), 0x00);
      break;
    }
  }
  return jpeg;
}

}  // namespace zk::client::testing
