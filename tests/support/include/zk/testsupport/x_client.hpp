// A second X client for tests: paints the root window and moves the pointer, as another program
// on the desktop would, and finds, reads and closes other programs' windows as a window manager
// would.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::testsupport {

// A top-level window and where it is on the screen.
struct XWindow {
  std::uint32_t id = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

class XClient {
 public:
  static Result<XClient> connect(const std::string& display);

  XClient(XClient&&) noexcept;
  XClient& operator=(XClient&&) noexcept;
  ~XClient();

  // Fills a rectangle of the root window with 0xRRGGBB (as near as the screen's depth allows)
  // and waits until the server has drawn it.
  Status fill(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
              std::uint32_t rgb);
  // Top-left, top-right, bottom-left, bottom-right quadrants of a width x height screen.
  Status fill_quadrants(std::uint16_t width, std::uint16_t height,
                        const std::array<std::uint32_t, 4>& rgb);
  // Moves the pointer with XTest to root coordinates and waits until the server has done it.
  Status move_pointer(std::int16_t x, std::int16_t y);
  // Presses and releases pointer button `button` (1 left, 2 middle, 3 right) at root
  // coordinates (x, y) with XTest, and waits until the server has done it.
  Status click(std::int16_t x, std::int16_t y, std::uint8_t button = 1);
  // Presses the key of `keysym` with the modifier keys `modifiers` (keysyms such as Shift_L or
  // Control_L) held, then lets all of them go, with XTest.
  Status key(std::uint32_t keysym, const std::vector<std::uint32_t>& modifiers = {});
  // Types printable ASCII text key by key with XTest, Shift held for the characters that need
  // it, `gap` between the keys.
  Status type(std::string_view text, std::chrono::milliseconds gap = std::chrono::milliseconds(25));
  // Gives the root window another pointer image `times` times, as programs changing the pointer
  // would, and waits until the server has done so.
  Status change_root_cursor(int times);

  // Where the pointer is, in root coordinates.
  Result<std::pair<std::int16_t, std::int16_t>> pointer_position();
  // Whether the key of X keycode `keycode` is held down now.
  Result<bool> key_down(std::uint8_t keycode);
  // Opens a small window of colour 0xRRGGBB at (x, y) that takes the keyboard focus and records
  // the keys it gets, as a program the person types into would.
  Status open_key_window(std::int16_t x, std::int16_t y, std::uint32_t rgb);
  // The keys the window got (X keycode, pressed), once at least `count` have come or `timeout`
  // has passed.
  std::vector<std::pair<std::uint8_t, bool>> key_events(std::size_t count,
                                                        std::chrono::milliseconds timeout);
  // Opens a window of colour 0xRRGGBB at (x, y), above the others, that records the pointer
  // button presses it gets, as a program the person clicks into would.
  Status open_click_window(std::int16_t x, std::int16_t y, std::uint16_t width,
                           std::uint16_t height, std::uint32_t rgb);
  // Where the presses that window got were, in root coordinates, once at least `count` have come
  // or `timeout` has passed.
  std::vector<std::array<std::int16_t, 2>> clicks(std::size_t count,
                                                  std::chrono::milliseconds timeout);
  // Gives the root window a picture of 0xRRGGBB and names it in _XROOTPMAP_ID, where a
  // compositor looks for the desktop's background.
  Status set_root_picture(std::uint32_t rgb);
  // The root's children, bottom to top.
  Result<std::vector<std::uint32_t>> stacking();
  // The input shape of `window`: x, y, width, height of each rectangle.
  Result<std::vector<std::array<std::int32_t, 4>>> input_rectangles(std::uint32_t window);
  // Holds `keycode` with the modifier mask `modifiers` as a passive grab on the root window, as
  // a window manager holds Alt+Tab; the grabbed keys come through `key_events`.
  Status grab_key(std::uint8_t keycode, std::uint16_t modifiers);
  // The first keycode whose unshifted symbol is `keysym` in the server's keyboard map; 0 when
  // none is.
  Result<std::uint8_t> keycode_of(std::uint32_t keysym);

  // The mapped top-level window whose WM_CLASS class is `wm_class` (also inside a window
  // manager's frame), looked for until `timeout`.
  Result<XWindow> wait_for_window(const std::string& wm_class, std::chrono::milliseconds timeout);
  // A window property of 32-bit items (CARDINAL, for example _NET_WM_ICON); empty when unset.
  Result<std::vector<std::uint32_t>> property32(std::uint32_t window, const std::string& name);
  // Asks the window to close, as a window manager does: WM_PROTOCOLS with WM_DELETE_WINDOW.
  Status request_close(std::uint32_t window);

 private:
  struct Impl;
  explicit XClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::testsupport
