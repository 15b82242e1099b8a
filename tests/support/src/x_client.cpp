#include "zk/testsupport/x_client.hpp"

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace zk::testsupport {

struct XClient::Impl {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_gcontext_t gc = 0;
  ~Impl() {
    if (c != nullptr) xcb_disconnect(c);
  }
  // A round trip: everything sent before it has been done by the server.
  Status sync(const char* what) {
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &error);
    std::free(reply);
    std::free(error);
    if (xcb_connection_has_error(c) != 0 || reply == nullptr)
      return fail(
          Error::format("the test X client lost its connection while it tried to {}", what));
    return {};
  }
};

XClient::XClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XClient::XClient(XClient&&) noexcept = default;
XClient& XClient::operator=(XClient&&) noexcept = default;
XClient::~XClient() = default;

Result<XClient> XClient::connect(const std::string& display) {
  auto impl = std::make_unique<Impl>();
  int screen_number = 0;
  impl->c = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(impl->c) != 0)
    return fail(Error::format("the test X client cannot connect to {}", display));
  auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i)
    xcb_screen_next(&it);
  impl->screen = it.data;
  impl->gc = xcb_generate_id(impl->c);
  xcb_create_gc(impl->c, impl->gc, impl->screen->root, 0, nullptr);
  return XClient(std::move(impl));
}

Status XClient::fill(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                     std::uint32_t rgb) {
  const std::uint32_t value = rgb;
  xcb_change_gc(impl_->c, impl_->gc, XCB_GC_FOREGROUND, &value);
  const xcb_rectangle_t rect{x, y, width, height};
  xcb_poly_fill_rectangle(impl_->c, impl_->screen->root, impl_->gc, 1, &rect);
  return impl_->sync("draw");
}

Status XClient::fill_quadrants(std::uint16_t width, std::uint16_t height,
                               const std::array<std::uint32_t, 4>& rgb) {
  const auto hw = static_cast<std::uint16_t>(width / 2);
  const auto hh = static_cast<std::uint16_t>(height / 2);
  const auto x2 = static_cast<std::int16_t>(hw);
  const auto y2 = static_cast<std::int16_t>(hh);
  if (auto s = fill(0, 0, hw, hh, rgb[0]); !s) return s;
  if (auto s = fill(x2, 0, static_cast<std::uint16_t>(width - hw), hh, rgb[1]); !s) return s;
  if (auto s = fill(0, y2, hw, static_cast<std::uint16_t>(height - hh), rgb[2]); !s) return s;
  return fill(x2, y2, static_cast<std::uint16_t>(width - hw),
              static_cast<std::uint16_t>(height - hh), rgb[3]);
}

Status XClient::move_pointer(std::int16_t x, std::int16_t y) {
  xcb_test_fake_input(impl_->c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, impl_->screen->root, x, y,
                      0);
  return impl_->sync("move the pointer");
}

}  // namespace zk::testsupport
