// The test's own connection to an X server's keyboard.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zorvik::gui::testing {

// Whether another client of the connection's server holds the keyboard now: a grab of the
// connection's own is tried and let go at once.
inline bool keyboard_taken(xcb_connection_t* c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* reply = xcb_grab_keyboard_reply(
      c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  const bool taken = reply == nullptr || reply->status != XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  if (!taken) {
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  return taken;
}

// A connection of the test's own to one X server: its keyboard through XTest, by keycode (the
// key's place on the keyboard, whatever the layout), and whether someone holds the keyboard.
class Keyboard {
 public:
  explicit Keyboard(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Keyboard() { xcb_disconnect(c_); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  void key(std::uint8_t keycode, bool down) {
    xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
  }
  // Another client holds the keyboard now (a grab of ours is let go at once).
  bool taken() { return keyboard_taken(c_); }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
};

}  // namespace zorvik::gui::testing
