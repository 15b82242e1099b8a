#include "x_event_window.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <xcb/xcb.h>

namespace zk::media::testing {

struct XEventWindow::Impl {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  ~Impl() {
    if (c != nullptr) xcb_disconnect(c);
  }
  bool sync() {
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &error);
    const bool ok = reply != nullptr;
    std::free(reply);
    std::free(error);
    return ok;
  }
};

XEventWindow::XEventWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XEventWindow::XEventWindow(XEventWindow&&) noexcept = default;
XEventWindow& XEventWindow::operator=(XEventWindow&&) noexcept = default;
XEventWindow::~XEventWindow() = default;

Result<XEventWindow> XEventWindow::open(const std::string& display) {
  auto impl = std::make_unique<Impl>();
  int screen_number = 0;
  impl->c = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(impl->c) != 0)
    return fail(Error::format("the test window cannot connect to {}", display));
  auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i)
    xcb_screen_next(&it);
  const xcb_screen_t* screen = it.data;
  impl->window = xcb_generate_id(impl->c);
  const std::uint32_t values[] = {1,  // override-redirect: no window manager in between
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                      XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                      XCB_EVENT_MASK_POINTER_MOTION};
  xcb_create_window(impl->c, XCB_COPY_FROM_PARENT, impl->window, screen->root, 0, 0,
                    screen->width_in_pixels, screen->height_in_pixels, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(impl->c, impl->window);
  if (!impl->sync()) return fail(Error::from_text("the test window could not be mapped"));
  xcb_set_input_focus(impl->c, XCB_INPUT_FOCUS_POINTER_ROOT, impl->window, XCB_CURRENT_TIME);
  if (!impl->sync()) return fail(Error::from_text("the test window could not take the focus"));
  XEventWindow window(std::move(impl));
  window.take();
  return window;
}

std::vector<XInputSeen> XEventWindow::take() {
  std::vector<XInputSeen> seen;
  if (!impl_->sync()) return seen;
  while (xcb_generic_event_t* e = xcb_poll_for_event(impl_->c)) {
    switch (e->response_type & 0x7f) {
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE: {
        const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        seen.push_back({(e->response_type & 0x7f) == XCB_KEY_PRESS ? XInputSeen::Kind::KeyPress
                                                                   : XInputSeen::Kind::KeyRelease,
                        k->detail, k->root_x, k->root_y});
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        seen.push_back({(e->response_type & 0x7f) == XCB_BUTTON_PRESS
                            ? XInputSeen::Kind::ButtonPress
                            : XInputSeen::Kind::ButtonRelease,
                        b->detail, b->root_x, b->root_y});
        break;
      }
      case XCB_MOTION_NOTIFY: {
        const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        seen.push_back({XInputSeen::Kind::Motion, 0, m->root_x, m->root_y});
        break;
      }
      default:
        break;
    }
    std::free(e);
  }
  return seen;
}

std::vector<std::string> XEventWindow::take_texts(bool with_motion) {
  std::vector<std::string> texts;
  for (const XInputSeen& s : take()) {
    switch (s.kind) {
      case XInputSeen::Kind::KeyPress:
        texts.push_back(fmt::format("key {} press", s.detail));
        break;
      case XInputSeen::Kind::KeyRelease:
        texts.push_back(fmt::format("key {} release", s.detail));
        break;
      case XInputSeen::Kind::ButtonPress:
        texts.push_back(fmt::format("button {} press", s.detail));
        break;
      case XInputSeen::Kind::ButtonRelease:
        texts.push_back(fmt::format("button {} release", s.detail));
        break;
      case XInputSeen::Kind::Motion:
        if (with_motion) texts.push_back(fmt::format("motion {} {}", s.x, s.y));
        break;
    }
  }
  return texts;
}

}  // namespace zk::media::testing
