#include "zorvik/gui/session_bar/bar_hot_key.hpp"

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace zorvik::gui::session_bar {

namespace {

constexpr std::uint32_t kKeysymD = 0x64;  // XK_d
constexpr std::uint16_t kControl = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t kAlt = XCB_MOD_MASK_1;
// Caps Lock and Num Lock change the state a press reports: each is grabbed too.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

class X11DrawingKeys final : public DrawingKeys {
 public:
  explicit X11DrawingKeys(xcb_connection_t* connection) : connection_(connection) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~X11DrawingKeys() override { xcb_disconnect(connection_); }
  X11DrawingKeys(const X11DrawingKeys&) = delete;
  X11DrawingKeys& operator=(const X11DrawingKeys&) = delete;

  zk::Status grab() override {
    const auto keycodes = keycodes_of(kKeysymD);
    if (keycodes.empty()) return zk::fail(zk::Error::from_text("no key on this keyboard types d"));
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t code : keycodes) {
      for (const std::uint16_t lock : kLockVariants) {
        cookies.push_back(xcb_grab_key_checked(connection_, 1, root_,
                                               static_cast<std::uint16_t>(kControl | kAlt | lock),
                                               code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
    bool taken = false;
    std::uint8_t other = 0;
    for (const auto cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        if (error->error_code == XCB_ACCESS) {
          taken = true;
        } else {
          other = error->error_code;
        }
        std::free(error);
      }
    }
    if (taken || other != 0) {
      xcb_ungrab_key(connection_, XCB_GRAB_ANY, root_, XCB_MOD_MASK_ANY);
      xcb_flush(connection_);
      if (taken)
        return zk::fail(zk::Error::from_text("another program holds these keys (BadAccess)"));
      return zk::fail(zk::Error::format("the X server refused the keys (error {})", other));
    }
    return {};
  }

  std::size_t take_presses() override {
    std::size_t presses = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7F) == XCB_KEY_PRESS) ++presses;
      std::free(event);
    }
    return presses;
  }

 private:
  std::vector<xcb_keycode_t> keycodes_of(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::vector<xcb_keycode_t> out;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<std::uint8_t>(count)),
        nullptr);
    if (reply == nullptr) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
      // The unshifted symbol names the key.
      if (per > 0 && syms[k * per] == keysym) out.push_back(static_cast<xcb_keycode_t>(first + k));
    }
    std::free(reply);
    return out;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

}  // namespace

zk::Result<std::unique_ptr<DrawingKeys>> connect_drawing_keys() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (const int error = xcb_connection_has_error(connection); error != 0) {
    xcb_disconnect(connection);
    return zk::fail(zk::Error::format("cannot reach the display (X connection error {})", error));
  }
  return std::unique_ptr<DrawingKeys>(std::make_unique<X11DrawingKeys>(connection));
}

}  // namespace zorvik::gui::session_bar
