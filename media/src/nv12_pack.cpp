#include "zk/media/nv12_pack.hpp"

#include <cstring>

namespace zk::media {

void i420_to_nv12(const I420Picture& i420, std::vector<std::uint8_t>& nv12) {
  const std::size_t luma = i420.luma_size();
  const std::size_t chroma = i420.chroma_size();
  nv12.resize(luma + 2 * chroma);
  std::memcpy(nv12.data(), i420.y(), luma);
  std::uint8_t* uv = nv12.data() + luma;
  const std::uint8_t* u = i420.u();
  const std::uint8_t* v = i420.v();
  for (std::size_t i = 0; i < chroma; ++i) {
    uv[2 * i] = u[i];
    uv[2 * i + 1] = v[i];
  }
}

zk::Status rgba_rows_to_nv12(std::span<const std::uint8_t> pixels, std::size_t row_length,
                             std::uint32_t width, std::uint32_t height, I420Picture& scratch,
                             std::vector<std::uint8_t>& nv12) {
  const std::size_t packed_row = std::size_t{width} * 4;
  if (row_length < packed_row || pixels.size() / (row_length ? row_length : 1) < height) {
    return zk::fail(zk::Error::from_text("frame too small"));
  }
  rgba_to_i420(pixels, row_length, width, height, scratch);
  i420_to_nv12(scratch, nv12);
  return {};
}

}  // namespace zk::media
