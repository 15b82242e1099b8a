// The keyboard hook on a real X server: while a window captures, its keys go to the sink and
// never to the window (nor the desktop); the chords; a replaced sink gets the releases of what it
// was sent; capture that is no longer confirmed gives the keyboard back by itself.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "test_keyboard.hpp"
#include "zk/media/x11_keyboard.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/keyhook/keyboard_hook.hpp"

namespace zorvik::gui::keyhook {
namespace {

using namespace std::chrono_literals;
using zk::proto::Key;

class Recorder {
 public:
  KeySink sink() {
    return std::make_shared<const std::function<void(std::uint8_t, bool)>>(
        [this](std::uint8_t key, bool down) {
          std::lock_guard lock(mutex_);
          pairs_.emplace_back(key, down);
        });
  }
  // Waits (real time) until `count` pairs came; answers all that came.
  std::vector<KeyPair> wait(std::size_t count, std::chrono::milliseconds limit = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (pairs_.size() >= count || std::chrono::steady_clock::now() > give_up) return pairs_;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<KeyPair> pairs_;
};

KeyPair pair(Key key, bool down) {
  return {static_cast<std::uint8_t>(key), down};
}

// The test's own client: a focused window that records the keys it gets, and XTest's keyboard.
class Desktop {
 public:
  explicit Desktop(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Desktop() { xcb_disconnect(c_); }
  bool ok() const { return xcb_connection_has_error(c_) == 0; }

  xcb_window_t open_window() {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    window_ = xcb_generate_id(c_);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    xcb_map_window(c_, window_);
    sync();
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
    sync();
    keys_ = zk::media::keys_by_keycode(c_);
    return window_;
  }

  void key(Key key, bool down) {
    xcb_test_fake_input(c_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(key), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
  }

  // Whether another client holds the keyboard now (a grab of ours is let go at once).
  bool keyboard_taken() { return zorvik::gui::testing::keyboard_taken(c_); }

  // The keys the window got since the last call.
  std::size_t keys_seen() {
    sync();
    std::size_t n = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      const std::uint8_t type = e->response_type & 0x7F;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) ++n;
      std::free(e);
    }
    return n;
  }

 private:
  xcb_keycode_t keycode(Key key) const {
    for (std::size_t code = 0; code < keys_.size(); ++code) {
      if (keys_[code] == key) return static_cast<xcb_keycode_t>(code);
    }
    ADD_FAILURE() << "no keycode for " << static_cast<int>(key);
    return 0;
  }
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  zk::media::KeysByKeycode keys_{};
};

// Confirms capture, as a session window does every frame, until the hook holds the keyboard.
bool capture_until_grabbed(Desktop& desktop, xcb_window_t window) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    set_key_capture(true, window);
    if (desktop.keyboard_taken()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// One process-wide hook: one test drives it through every case in turn.
TEST(KeyboardHook, CapturesChordsHandsOverHeldKeysAndLapses) {
  auto xvfb = zk::testsupport::Xvfb::start();
  if (!xvfb) GTEST_SKIP() << "no Xvfb: " << xvfb.error().chained_text();
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  Desktop desktop(xvfb->display());
  ASSERT_TRUE(desktop.ok());
  const xcb_window_t window = desktop.open_window();
  ASSERT_TRUE(keyboard_hook_available());

  Recorder first;
  const KeySink first_sink = first.sink();
  set_key_sink(first_sink);
  ASSERT_TRUE(capture_until_grabbed(desktop, window));
  (void)desktop.keys_seen();

  // The Super key goes to the session, not to the window under it.
  desktop.key(Key::Meta, true);
  desktop.key(Key::Meta, false);
  EXPECT_EQ(first.wait(2), (std::vector<KeyPair>{pair(Key::Meta, true), pair(Key::Meta, false)}));
  EXPECT_EQ(desktop.keys_seen(), 0U);

  // Right Ctrl + Right Alt + F: the chord, the modifiers sent, the letter not.
  set_key_capture(true, window);
  desktop.key(Key::RightControl, true);
  desktop.key(Key::RightAlt, true);
  desktop.key(Key::F, true);
  desktop.key(Key::F, false);
  desktop.key(Key::RightAlt, false);
  desktop.key(Key::RightControl, false);
  const auto sent = first.wait(6);
  EXPECT_EQ(sent,
            (std::vector<KeyPair>{pair(Key::Meta, true), pair(Key::Meta, false),
                                  pair(Key::RightControl, true), pair(Key::RightAlt, true),
                                  pair(Key::RightAlt, false), pair(Key::RightControl, false)}));
  const HookEvents taken = take_hook_events();
  EXPECT_TRUE(taken.full_screen_chord);
  EXPECT_FALSE(taken.pointer_chord || taken.drawing_chord);
  EXPECT_TRUE(taken.keys.empty());

  // A second window's sink takes over while A is held: the first gets A's release at once,
  // and the real release later goes nowhere.
  set_key_capture(true, window);
  desktop.key(Key::A, true);
  ASSERT_EQ(first.wait(7).size(), 7U);
  Recorder second;
  const KeySink second_sink = second.sink();
  set_key_sink(second_sink);
  EXPECT_EQ(first.wait(8).back(), pair(Key::A, false));
  desktop.key(Key::A, false);
  set_key_capture(true, window);
  desktop.key(Key::B, true);
  desktop.key(Key::B, false);
  EXPECT_EQ(second.wait(2), (std::vector<KeyPair>{pair(Key::B, true), pair(Key::B, false)}));
  EXPECT_EQ(first.wait(9, 200ms).size(), 8U);

  // Capture is no longer confirmed: within a little more than 2 s the desktop has its keyboard
  // back, and keys reach the window again.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (desktop.keyboard_taken() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(desktop.keyboard_taken());
  (void)desktop.keys_seen();
  desktop.key(Key::C, true);
  desktop.key(Key::C, false);
  EXPECT_EQ(desktop.keys_seen(), 2U);
  EXPECT_EQ(second.wait(3, 200ms).size(), 2U);

  // The closing window takes its sink out.
  clear_key_sink(second_sink);
  set_key_capture(false, window);
}

}  // namespace
}  // namespace zorvik::gui::keyhook
