// BMP: the Windows bitmap file, uncompressed or with bit fields, palette or direct colour.
#include <array>
#include <bit>
#include <cstring>

#include "zk/media/picture_decode.hpp"

namespace zk::media {

namespace {

constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

zk::Error bmp_error(std::string_view what) {
  return zk::Error::format("the BMP picture cannot be read: {}", what);
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// One channel of a bit-field pixel, scaled to 0..255; a channel without bits reads `none`.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    max = mask >> shift;
  }
  std::uint8_t read(std::uint32_t pixel, std::uint8_t none) const {
    if (mask == 0) return none;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

zk::Result<RgbaPicture> decode_bmp(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
    return zk::fail(bmp_error("no header"));
  const std::uint32_t pixel_offset = u32_at(bytes, 10);
  const std::uint32_t header_size = u32_at(bytes, 14);
  const bool core = header_size == 12;
  if (!core && (header_size < 40 || header_size > 1024))
    return zk::fail(bmp_error("unknown header"));
  if (bytes.size() < 14 + std::size_t{header_size}) return zk::fail(bmp_error("cut short"));

  std::int64_t width = 0, height = 0;
  std::uint16_t bits = 0;
  std::uint32_t compression = kRgb, colours_used = 0;
  if (core) {
    width = u16_at(bytes, 18);
    height = u16_at(bytes, 20);
    bits = u16_at(bytes, 24);
  } else {
    width = static_cast<std::int32_t>(u32_at(bytes, 18));
    height = static_cast<std::int32_t>(u32_at(bytes, 22));
    bits = u16_at(bytes, 28);
    compression = u32_at(bytes, 30);
    colours_used = u32_at(bytes, 46);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) return zk::fail(bmp_error("it has no pixels"));
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_pixels)
    return zk::fail(zk::Error::from_text("the picture is too large"));

  // Bit fields sit in the header from version 3 on, else right after a 40-byte header.
  std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  std::size_t after_header = 14 + std::size_t{header_size};
  if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (compression == kBitFields || compression == kAlphaBitFields) {
    if (bits != 16 && bits != 32) return zk::fail(bmp_error("bit fields need 16 or 32 bits"));
    const std::size_t count = compression == kAlphaBitFields ? 4 : 3;
    const std::size_t at = header_size >= 52 ? 54 : after_header;
    if (bytes.size() < at + count * 4) return zk::fail(bmp_error("cut short"));
    for (std::size_t i = 0; i < count; ++i)
      masks[i] = u32_at(bytes, at + i * 4);
    if (header_size >= 56) masks[3] = u32_at(bytes, 66);
    if (header_size == 40) after_header += count * 4;
  } else if (compression != kRgb) {
    return zk::fail(bmp_error("its compression is not supported"));
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return zk::fail(bmp_error("unsupported bits per pixel"));

  std::array<std::array<std::uint8_t, 4>, 256> palette;
  palette.fill({0, 0, 0, 255});
  if (bits <= 8) {
    const std::size_t entry = core ? 3 : 4;
    std::size_t count = colours_used == 0 ? std::size_t{1} << bits : colours_used;
    if (count > 256) return zk::fail(bmp_error("its palette is too large"));
    if (bytes.size() < after_header + count * entry) return zk::fail(bmp_error("cut short"));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = &bytes[after_header + i * entry];
      palette[i] = {e[2], e[1], e[0], 255};
    }
  }

  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (pixel_offset > bytes.size() ||
      stride * static_cast<std::uint64_t>(height) > bytes.size() - pixel_offset)
    return zk::fail(bmp_error("cut short"));

  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  RgbaPicture out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint32_t source_row = top_down ? y : out.height - 1 - y;
    const std::span<const std::uint8_t> row =
        bytes.subspan(pixel_offset + source_row * stride, static_cast<std::size_t>(stride));
    std::uint8_t* dst = &out.pixels[std::size_t{y} * out.width * 4];
    for (std::uint32_t x = 0; x < out.width; ++x, dst += 4) {
      if (bits <= 8) {
        const std::uint32_t bit = x * bits;
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        std::memcpy(dst, palette[index].data(), 4);
      } else if (bits == 24) {
        const std::uint8_t* p = &row[std::size_t{x} * 3];
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
      } else {
        const std::uint32_t pixel =
            bits == 16 ? u16_at(row, std::size_t{x} * 2) : u32_at(row, std::size_t{x} * 4);
        dst[0] = red.read(pixel, 0);
        dst[1] = green.read(pixel, 0);
        dst[2] = blue.read(pixel, 0);
        dst[3] = alpha.read(pixel, 255);
      }
    }
  }
  return out;
}

}  // namespace zk::media
