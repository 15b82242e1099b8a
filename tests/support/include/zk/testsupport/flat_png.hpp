// One-colour PNG pictures of any size in a few kilobytes: a one-bit palette picture whose rows
// deflate to almost nothing, as a hostile peer would send to make the other side unpack a huge
// picture. Made with zlib alone, a row at a time, so that the test never holds the picture.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace zk::testsupport {

namespace flat_png_detail {

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void chunk(std::vector<std::uint8_t>& out, std::string_view type,
                  const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(
                 crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace flat_png_detail

inline std::vector<std::uint8_t> flat_png(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                          std::uint8_t g, std::uint8_t b) {
  using namespace flat_png_detail;
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {1, 3, 0, 0, 0});  // one bit, palette, deflate, no filter, plain
  chunk(out, "IHDR", header);
  chunk(out, "PLTE", {r, g, b});
  // Each row: filter 0 and its bits, all of them palette entry 0.
  const std::vector<std::uint8_t> row(1 + (std::size_t{width} + 7) / 8, 0);
  std::vector<std::uint8_t> deflated;
  z_stream z{};
  deflateInit(&z, 9);
  std::uint8_t buffer[16384];
  const auto pump = [&](int flush) {
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      deflated.insert(deflated.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  chunk(out, "IDAT", deflated);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace zk::testsupport
