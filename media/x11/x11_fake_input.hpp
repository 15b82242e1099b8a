// Input made up through XTest, as if a device had sent it.
#pragma once

#include <cstdint>
#include <string_view>

#include <xcb/xcb.h>

#include "x11_connection.hpp"

namespace zk::media::x11 {

// Fails with "input init: ..." when the connection's server has no XTest.
Status require_xtest(const Connection& connection);

// Sends one fake event as a checked request; its cookie is checked by `check_fake`.
xcb_void_cookie_t send_fake(const Connection& connection, std::uint8_t type, std::uint8_t detail,
                            std::int32_t x = 0, std::int32_t y = 0, bool on_root = false);

// Waits for the server's verdict on a fake event.
Status check_fake(const Connection& connection, xcb_void_cookie_t cookie);

// Relative pointer motion by (dx, dy), checked.
Status fake_relative_motion(const Connection& connection, std::int32_t dx, std::int32_t dy);

}  // namespace zk::media::x11
