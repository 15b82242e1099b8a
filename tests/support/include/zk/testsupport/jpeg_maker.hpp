// JPEG pictures of one colour for tests, made with libjpeg itself (the test binary links it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE without including it
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace zk::testsupport {

// `components` 3 (RGB) or 1 (grey, of shade `r`), at `quality`, progressive on request.
inline std::vector<std::uint8_t> make_jpeg(std::uint32_t width, std::uint32_t height,
                                           int components, std::uint8_t r, std::uint8_t g,
                                           std::uint8_t b, bool progressive = false,
                                           int quality = 95) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(std::size_t{width} * static_cast<std::size_t>(components));
  for (std::uint32_t x = 0; x < width; ++x) {
    if (components == 3) {
      row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
    } else {
      row[x] = r;
    }
  }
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

}  // namespace zk::testsupport
