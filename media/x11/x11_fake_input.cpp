#include "x11_fake_input.hpp"

#include <algorithm>
#include <limits>

#include <xcb/xtest.h>

namespace zk::media::x11 {

namespace {

// X coordinates are 16-bit; anything further out lands on the edge anyway.
std::int16_t saturate16(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(
      v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

Status require_xtest(const Connection& connection) {
  if (!connection.has_extension(&xcb_test_id))
    return fail(Error::from_text("input init: the X server does not offer XTEST"));
  return {};
}

xcb_void_cookie_t send_fake(const Connection& connection, std::uint8_t type, std::uint8_t detail,
                            std::int32_t x, std::int32_t y, bool on_root) {
  return xcb_test_fake_input_checked(connection.get(), type, detail, XCB_CURRENT_TIME,
                                     on_root ? connection.root() : XCB_NONE, saturate16(x),
                                     saturate16(y), 0);
}

Status check_fake(const Connection& connection, xcb_void_cookie_t cookie) {
  return check_request(connection.get(), cookie, "fake input");
}

Status fake_relative_motion(const Connection& connection, std::int32_t dx, std::int32_t dy) {
  // Detail 1: the coordinates are a motion, not a position.
  return check_fake(connection, send_fake(connection, XCB_MOTION_NOTIFY, 1, dx, dy));
}

}  // namespace zk::media::x11
