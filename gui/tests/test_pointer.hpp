// The test's own connection to an X server's pointer.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace zorvik::gui::testing {

// A connection of the test's own to one X server: its pointer through XTest. Each call returns
// once the server has done it.
class Pointer {
 public:
  explicit Pointer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Pointer() { xcb_disconnect(c_); }
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  // To (x, y) on the screen.
  void move(int x, int y) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    sync();
  }
  void button(std::uint8_t number, bool down) {
    xcb_test_fake_input(c_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
};

}  // namespace zorvik::gui::testing
