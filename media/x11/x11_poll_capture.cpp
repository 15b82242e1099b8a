#include <cstring>
#include <limits>

#include "x11_image.hpp"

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
  if (!fits_protocol(rect) || !check_root_format(conn)) return fail(format_error());
  xcb_connection_t* c = conn.get();
  auto cookie =
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, conn.root(), static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), full_plane_mask(conn));
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, cookie, &error));
  Reply<xcb_generic_error_t> owned_error(error);
  const std::size_t pixels = std::size_t{rect.width} * rect.height;
  if (!reply || reply->depth != conn.screen().root_depth ||
      static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < pixels * 4)
    return fail(format_error());
  CapturedFrame frame{
      .pixels = std::vector<std::uint8_t>(pixels * 4), .width = rect.width, .height = rect.height};
  bgrx_to_rgba(xcb_get_image_data(reply.get()), frame.pixels.data(), pixels);
  return frame;
}

}  // namespace zk::media::x11
