#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "x11_image.hpp"
#include "x11_no_capture.hpp"

namespace zk::media::x11 {

namespace {

const xcb_visualtype_t* root_visual(const xcb_screen_t& screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen.root_visual) return v.data;
  }
  return nullptr;
}

Error format_error() {
  return Error::from_text("Get RGBA data failed");
}

}  // namespace

Status check_root_format(const Connection& conn) {
  const xcb_setup_t* setup = xcb_get_setup(conn.get());
  const xcb_screen_t& screen = conn.screen();
  if (screen.root_depth != 24 && screen.root_depth != 32)
    return fail(Error::format("the screen's depth {} is not supported", screen.root_depth));
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
    if (f.data->depth == screen.root_depth) bpp32 = f.data->bits_per_pixel == 32;
  const xcb_visualtype_t* visual = root_visual(screen);
  if (!bpp32 || visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
      visual->red_mask != 0xff0000 || visual->green_mask != 0x00ff00 ||
      visual->blue_mask != 0x0000ff || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return fail(Error::from_text("the screen's pixel format is not 32-bit BGRX"));
  return {};
}

std::size_t PixelFormat::stride(std::uint32_t width) const {
  const std::size_t bits = std::size_t{width} * bits_per_pixel;
  const std::size_t pad = scanline_pad == 0 ? 8 : scanline_pad;
  return (bits + pad - 1) / pad * pad / 8;
}

Result<PixelFormat> root_pixel_format(const Connection& conn) {
  const xcb_setup_t* setup = xcb_get_setup(conn.get());
  const xcb_screen_t& screen = conn.screen();
  const xcb_visualtype_t* visual = root_visual(screen);
  if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR)
    return fail(Error::from_text("the screen has no true-colour visual"));
  PixelFormat format;
  bool found = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
    if (f.data->depth != screen.root_depth) continue;
    format.bits_per_pixel = f.data->bits_per_pixel;
    format.scanline_pad = f.data->scanline_pad;
    found = true;
  }
  const auto bpp = format.bits_per_pixel;
  if (!found || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
    return fail(Error::format("the screen's {} bits per pixel are not supported", bpp));
  format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  format.masks = {visual->red_mask, visual->green_mask, visual->blue_mask};
  for (const std::uint32_t mask : format.masks) {
    // One run of bits, inside the pixel.
    const std::uint32_t low = mask >> std::countr_zero(mask | 0x80000000u);
    if (mask == 0 || (low & (low + 1)) != 0 || (bpp < 32 && (mask >> bpp) != 0))
      return fail(Error::from_text("the screen's colour masks are not supported"));
  }
  return format;
}

void to_rgba(const PixelFormat& format, const std::uint8_t* src, std::size_t stride,
             std::uint32_t width, std::uint32_t height, std::uint8_t* dst) {
  const bool bgrx = format.bits_per_pixel == 32 && !format.msb_first &&
                    format.masks == std::array<std::uint32_t, 3>{0xff0000, 0x00ff00, 0x0000ff};
  if (bgrx) {
    for (std::uint32_t y = 0; y < height; ++y)
      bgrx_to_rgba(src + y * stride, dst + std::size_t{y} * width * 4, width);
    return;
  }
  // Each channel's value to its 8-bit form, rounded.
  struct Channel {
    int shift;
    std::vector<std::uint8_t> to8;
  };
  std::array<Channel, 3> channels;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint32_t mask = format.masks[c];
    channels[c].shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> channels[c].shift;
    channels[c].to8.resize(std::size_t{max} + 1);
    for (std::uint32_t v = 0; v <= max; ++v)
      channels[c].to8[v] = static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max / 2) / max);
  }
  const std::size_t bytes = format.bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = src + y * stride;
    std::uint8_t* out = dst + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, p += bytes, out += 4) {
      std::uint32_t pixel = 0;
      for (std::size_t b = 0; b < bytes; ++b) {
        const std::size_t at = format.msb_first ? b : bytes - 1 - b;
        pixel = (pixel << 8) | p[at];
      }
      for (std::size_t c = 0; c < 3; ++c)
        out[c] = channels[c].to8[(pixel & format.masks[c]) >> channels[c].shift];
      out[3] = 255;
    }
  }
}

std::uint32_t full_plane_mask(const Connection& conn) {
  const std::uint8_t depth = conn.screen().root_depth;
  return depth >= 32 ? ~0u : (1u << depth) - 1;
}

void bgrx_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t v;
    std::memcpy(&v, src + i * 4, 4);
    // In memory B, G, R, X is the little-endian word 0xXXRRGGBB; R, G, B, A is 0xAABBGGRR.
    const std::uint32_t out =
        0xff000000u | ((v & 0xffu) << 16) | (v & 0xff00u) | ((v >> 16) & 0xffu);
    std::memcpy(dst + i * 4, &out, 4);
  }
}

bool fits_protocol(const Rect& r) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int16_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int16_t>::max();
  constexpr std::uint32_t kMaxSize = std::numeric_limits<std::uint16_t>::max();
  return r.x >= kMin && r.x <= kMax && r.y >= kMin && r.y <= kMax && r.width <= kMaxSize &&
         r.height <= kMaxSize;
}

Result<CapturedFrame> capture_polling(const Connection& conn, const Rect& rect) {
  if (!fits_protocol(rect)) return fail(format_error());
  auto format = root_pixel_format(conn);
  if (!format) return fail(format_error());
  xcb_connection_t* c = conn.get();
  auto cookie =
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, conn.root(), static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), full_plane_mask(conn));
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, &error));
  Reply<xcb_generic_error_t> owned_error(error);
  const std::size_t stride = format->stride(rect.width);
  if (!reply || reply->depth != conn.screen().root_depth ||
      static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < stride * rect.height)
    return fail(format_error());
  const std::size_t pixels = std::size_t{rect.width} * rect.height;
  CapturedFrame frame{
      .pixels = std::vector<std::uint8_t>(pixels * 4), .width = rect.width, .height = rect.height};
  to_rgba(*format, xcb_get_image_data(reply.get()), stride, rect.width, rect.height,
          frame.pixels.data());
  black_out_marked_windows(conn, rect, frame);
  return frame;
}

}  // namespace zk::media::x11
