// Reading screen pixels over the X protocol into RGBA.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "x11_connection.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/rect.hpp"

namespace zk::media::x11 {

// Whether the root window's pixels are 32-bit B, G, R, X in memory: depth 24 or 32, 32 bits per
// pixel, a TrueColor visual with masks 0xff0000, 0x00ff00, 0x0000ff and little-endian images.
// The shared-memory path takes only this layout.
Status check_root_format(const Connection& conn);

// How a true-colour image of the root window lays out its pixels.
struct PixelFormat {
  std::uint8_t bits_per_pixel = 32;  // 8, 16, 24 or 32
  std::uint8_t scanline_pad = 32;    // rows are padded to a multiple of this many bits
  bool msb_first = false;            // the image byte order
  std::array<std::uint32_t, 3> masks{0xff0000, 0x00ff00, 0x0000ff};  // red, green, blue

  // Bytes from one row to the next for `width` pixels.
  std::size_t stride(std::uint32_t width) const;
};

// The root window's format, for any TrueColor visual: depth 16, 24, 30 and 32 alike.
Result<PixelFormat> root_pixel_format(const Connection& conn);

// Writes `width` x `height` pixels of `format`, rows `stride` bytes apart, as R, G, B, 255. A
// channel of n bits is scaled to 8 (n = 5: 31 becomes 255).
void to_rgba(const PixelFormat& format, const std::uint8_t* src, std::size_t stride,
             std::uint32_t width, std::uint32_t height, std::uint8_t* dst);

// The plane mask that covers exactly the root depth's bits; servers take their fast copy for it.
std::uint32_t full_plane_mask(const Connection& conn);

// Writes `pixels` pixels of B, G, R, X as R, G, B, 255.
void bgrx_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels);

// A plain copy of `rect` of the root window with GetImage; "Get RGBA data failed" when the
// reply is missing or not in the root window's format.
Result<CapturedFrame> capture_polling(const Connection& conn, const Rect& rect);

// The X protocol carries 16-bit coordinates and sizes.
bool fits_protocol(const Rect& rect);

}  // namespace zk::media::x11
