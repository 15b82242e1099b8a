#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../x11/x11_keymap.hpp"
#include "x_event_window.hpp"
#include "zk/media/input_thread.hpp"
#include "zk/media/x11_input.hpp"
#include "zk/proto/key_codes.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zk::media {
namespace {

using proto::Key;
using proto::MouseButton;
using testing::XEventWindow;
using testsupport::ChildProcess;
using testsupport::Xvfb;
using Texts = std::vector<std::string>;

// One server for the suite: each test opens its own window and back end on it.
class X11InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = Xvfb::start();
    if (server) {
      shared_ = new Xvfb(std::move(*server));
    } else {
      why_not_ = server.error().chained_text();
    }
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  void SetUp() override {
    if (shared_ == nullptr) GTEST_SKIP() << "Xvfb cannot start here: " << why_not_;
    display = shared_->display();
  }

  void open_all() {
    auto w = XEventWindow::open(display);
    ASSERT_TRUE(w) << w.error().chained_text();
    window.emplace(std::move(*w));
    auto b = open_x11_input_backend(display.c_str());
    ASSERT_TRUE(b) << b.error().chained_text();
    backend = std::move(*b);
  }

  // The input thread on the test's display, over the whole 1920x1080 screen, once it has
  // answered that it started.
  std::thread start_input_thread(InputReceiver receiver) {
    std::promise<Status> promise;
    auto reply = promise.get_future();
    InputThreadOptions options;
    options.open_backend = [d = display] { return open_x11_input_backend(d.c_str()); };
    std::thread thread(input_thread_loop, Rect{0, 0, 1920, 1080}, std::move(promise),
                       std::move(receiver), std::move(options));
    EXPECT_TRUE(reply.get());
    return thread;
  }

  int xset(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + display, "xset"});
    ChildProcess child(std::move(args));
    return child.started() ? child.wait() : -1;
  }

  // What `xdotool getmouselocation` says: "x:100 y:200 screen:0 window:...".
  std::string pointer_location() {
    ChildProcess xdotool({"env", "DISPLAY=" + display, "xdotool", "getmouselocation"});
    if (!xdotool.started()) return "xdotool did not start";
    std::string line = xdotool.line();
    xdotool.wait();
    const auto screen = line.find(" screen:");
    return screen == std::string::npos ? line : line.substr(0, screen);
  }

  static inline Xvfb* shared_ = nullptr;
  static inline std::string why_not_;
  std::string display;
  std::optional<XEventWindow> window;
  std::unique_ptr<InputBackend> backend;
};

TEST_F(X11InputTest, PointerMovesInRootPixels) {
  open_all();
  ASSERT_TRUE(backend->inject_move_abs(100, 200));
  EXPECT_EQ(pointer_location(), "x:100 y:200");
  ASSERT_TRUE(backend->inject_move_rel(5, -3));
  EXPECT_EQ(pointer_location(), "x:105 y:197");
  // Beyond the screen the server keeps the pointer on its edge.
  ASSERT_TRUE(backend->inject_move_abs(-50, 100000));
  EXPECT_EQ(pointer_location(), "x:0 y:1079");
  EXPECT_EQ(window->take_texts(true), (Texts{"motion 100 200", "motion 105 197", "motion 0 1079"}));
}

TEST_F(X11InputTest, ButtonsAndWheel) {
  open_all();
  struct Case {
    MouseButton button;
    std::string number;
  };
  for (const auto& [button, number] : std::vector<Case>{{MouseButton::Left, "1"},
                                                        {MouseButton::Middle, "2"},
                                                        {MouseButton::Right, "3"},
                                                        {MouseButton::Back, "8"},
                                                        {MouseButton::Forward, "9"}}) {
    ASSERT_TRUE(backend->inject_button(button, true));
    ASSERT_TRUE(backend->inject_button(button, false));
    EXPECT_EQ(window->take_texts(),
              (Texts{"button " + number + " press", "button " + number + " release"}))
        << button_name(button);
  }
  ASSERT_TRUE(backend->inject_scroll(0, 2));
  EXPECT_EQ(window->take_texts(),
            (Texts{"button 4 press", "button 4 release", "button 4 press", "button 4 release"}));
  ASSERT_TRUE(backend->inject_scroll(2, -1));
  EXPECT_EQ(window->take_texts(),
            (Texts{"button 5 press", "button 5 release", "button 7 press", "button 7 release",
                   "button 7 press", "button 7 release"}));
  ASSERT_TRUE(backend->inject_scroll(-1, 0));
  EXPECT_EQ(window->take_texts(), (Texts{"button 6 press", "button 6 release"}));
  ASSERT_TRUE(backend->inject_scroll(0, 0));
  EXPECT_EQ(window->take_texts(), Texts{});
  // An absurd turn is cut to 100 clicks instead of tying up the thread.
  ASSERT_TRUE(backend->inject_scroll(0, std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(window->take_texts().size(), 200u);
}

TEST_F(X11InputTest, KeysByTheirEvdevKeycodes) {
  open_all();
  for (const auto& [key, keycode] :
       std::vector<std::pair<Key, std::string>>{{Key::A, "38"},
                                                {Key::RightControl, "105"},
                                                {Key::NumpadEnter, "104"},
                                                {Key::Menu, "135"},
                                                {Key::Pause, "127"},
                                                {Key::IntlBackslash, "94"}}) {
    ASSERT_TRUE(backend->inject_key(key, true));
    ASSERT_TRUE(backend->inject_key(key, false));
    EXPECT_EQ(window->take_texts(),
              (Texts{"key " + keycode + " press", "key " + keycode + " release"}))
        << proto::key_name(key);
  }
}

TEST_F(X11InputTest, RepeatFollowsTheServer) {
  open_all();
  const KeyRepeatSettings first = backend->key_repeat();
  EXPECT_TRUE(first.system_repeats);
  EXPECT_EQ(first.timing,
            (KeyRepeat{std::chrono::milliseconds(660), std::chrono::milliseconds(40)}));
  ASSERT_EQ(xset({"r", "off"}), 0);
  auto again = open_x11_input_backend(display.c_str());
  ASSERT_EQ(xset({"r", "on"}), 0);
  ASSERT_TRUE(again);
  EXPECT_FALSE((*again)->key_repeat().system_repeats);
}

// The server repeats a key XTest holds; the thread must not add a second stream of presses.
TEST_F(X11InputTest, AKeyHeldThroughTheThreadRepeatsOnce) {
  open_all();
  const KeyRepeat timing = backend->key_repeat().timing;
  backend.reset();
  auto [sender, receiver] = make_input_channel();
  std::thread thread = start_input_thread(std::move(receiver));
  const auto down = std::chrono::steady_clock::now();
  sender.send(input::Key{Key::A, true});
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  sender.send(input::Key{Key::A, false});
  sender = make_input_channel().first;
  thread.join();
  // The release has reached the server by now: the key was held no longer than this.
  const auto held = std::chrono::steady_clock::now() - down;

  int presses = 0;
  for (const auto& seen : window->take())
    presses += seen.kind == testing::XInputSeen::Kind::KeyPress && seen.detail == 38 ? 1 : 0;
  // One press, then one each interval from the delay on; one more for timer jitter.
  const long schedule = 1 + (held < timing.delay ? 0 : (held - timing.delay) / timing.interval + 1);
  EXPECT_GT(presses, 1);
  EXPECT_LE(presses, schedule + 1)
      << "the held key repeated " << presses << " times in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(held).count() << " ms";
}

// A controller that floods moves cannot hold up the key it sends after them.
TEST_F(X11InputTest, AKeyAfterAFloodOfMovesArrivesWithinASecond) {
  open_all();
  backend.reset();
  auto [sender, receiver] = make_input_channel();
  std::thread thread = start_input_thread(std::move(receiver));
  for (int i = 0; i < 3'000'000; ++i)
    sender.send(input::MoveAbs{i % 1920, i % 1080});
  const auto sent = std::chrono::steady_clock::now();
  sender.send(input::Key{Key::A, true});
  sender.send(input::Key{Key::A, false});

  std::optional<std::chrono::steady_clock::duration> arrived;
  const auto give_up = sent + std::chrono::seconds(30);
  while (!arrived && std::chrono::steady_clock::now() < give_up) {
    for (const auto& seen : window->take()) {
      if (seen.kind == testing::XInputSeen::Kind::KeyPress && seen.detail == 38)
        arrived = std::chrono::steady_clock::now() - sent;
    }
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sender = make_input_channel().first;
  thread.join();
  ASSERT_TRUE(arrived) << "the key did not reach the server within 30 s";
  EXPECT_LE(*arrived, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(*arrived).count() << " ms";
}

TEST(X11Input, WithoutXtestThereIsNoInput) {
  auto server = Xvfb::start({.disabled_extensions = {"XTEST"}});
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  const std::string display = server->display();
  auto b = open_x11_input_backend(display.c_str());
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().chained_text(), "input init: the X server does not offer XTEST");

  std::promise<Status> promise;
  auto reply = promise.get_future();
  InputThreadOptions options;
  options.open_backend = [display] { return open_x11_input_backend(display.c_str()); };
  input_thread_loop(Rect{}, std::move(promise), make_input_channel().second, std::move(options));
  const Status r = reply.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().chained_text().starts_with("input init: ")) << r.error().chained_text();
}

TEST(X11Input, WithoutADisplayThereIsNoInput) {
  auto b = open_x11_input_backend(":4095");
  ASSERT_FALSE(b);
  EXPECT_TRUE(b.error().chained_text().starts_with("input init: connect to the X display :4095"))
      << b.error().chained_text();
}

TEST(X11Keymap, KeycodesFromTheServersKeyNames) {
  using x11::keycodes_for;
  auto at = [](const x11::KeycodeTable& t, Key k) { return int{t[static_cast<std::size_t>(k)]}; };

  // Without names: evdev + 8.
  const auto plain = keycodes_for({});
  EXPECT_EQ(at(plain, Key::A), 38);
  EXPECT_EQ(at(plain, Key::RightControl), 105);

  // A server with evdev keycodes names each key at evdev + 8.
  std::vector<std::string> evdev(256);
  for (int i = 0; i < proto::kKeyCount; ++i) {
    const auto k = static_cast<Key>(i);
    evdev[proto::key_codes(k).evdev + 8] = std::string(x11::xkb_key_name(k));
  }
  const auto confirmed = keycodes_for(evdev);
  for (int i = 0; i < proto::kKeyCount; ++i) {
    const auto k = static_cast<Key>(i);
    EXPECT_EQ(at(confirmed, k), proto::key_codes(k).evdev + 8) << proto::key_name(k);
  }

  // Older keycodes put some keys elsewhere; those are found by name, and a key the server does
  // not name at all has no keycode.
  std::vector<std::string> other = evdev;
  other[105].clear();
  other[109] = "RCTL";
  other[127].clear();
  const auto by_name = keycodes_for(other);
  EXPECT_EQ(at(by_name, Key::A), 38);
  EXPECT_EQ(at(by_name, Key::RightControl), 109);
  EXPECT_EQ(at(by_name, Key::Pause), 0);
}

}  // namespace
}  // namespace zk::media
