// Reading screen pixels over the X protocol into RGBA.
#pragma once

#include <cstddef>
#include <cstdint>

#include "x11_connection.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/rect.hpp"

namespace zk::media::x11 {

// Whether the root window's pixels are 32-bit B, G, R, X in memory: depth 24 or 32, 32 bits per
// pixel, a TrueColor visual with masks 0xff0000, 0x00ff00, 0x0000ff and little-endian images.
Status check_root_format(const Connection& conn);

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
