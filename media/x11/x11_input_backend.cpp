#include <algorithm>

#include "x11_connection.hpp"
#include "x11_fake_input.hpp"
#include "x11_keymap.hpp"
#include "zk/media/x11_input.hpp"
#include "zk/proto/key_codes.hpp"

namespace zk::media {

namespace {

using x11::check_fake;
using x11::send_fake;

// Wheel notches of one event are clicks of their own here; a bound keeps an absurd count from
// tying up the thread and the X server.
constexpr std::int32_t kMaxNotches = 100;

std::uint8_t x_button(proto::MouseButton button) {
  switch (button) {
    case proto::MouseButton::Left:
      return 1;
    case proto::MouseButton::Middle:
      return 2;
    case proto::MouseButton::Right:
      return 3;
    case proto::MouseButton::Back:
      return 8;
    case proto::MouseButton::Forward:
      return 9;
  }
  return 0;
}

class X11InputBackend final : public InputBackend {
 public:
  X11InputBackend(x11::Connection connection, x11::KeycodeTable keycodes, KeyRepeatSettings repeat)
      : x_(std::move(connection)), keycodes_(keycodes), repeat_(repeat) {}

  Status inject_move_abs(std::int32_t x, std::int32_t y) override {
    return check_fake(x_, send_fake(x_, XCB_MOTION_NOTIFY, 0, x, y, true));
  }

  Status inject_move_rel(std::int32_t dx, std::int32_t dy) override {
    return x11::fake_relative_motion(x_, dx, dy);
  }

  Status inject_button(proto::MouseButton button, bool down) override {
    const std::uint8_t b = x_button(button);
    if (b == 0) return fail(Error::from_text("no such mouse button"));
    return check_fake(x_, send_fake(x_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b));
  }

  Status inject_scroll(std::int32_t dx, std::int32_t dy) override {
    return scroll_vertical_first(
        dx, dy, [this](std::int32_t n) { return clicks(n > 0 ? 4 : 5, n); },
        [this](std::int32_t n) { return clicks(n > 0 ? 7 : 6, n); });
  }

  Status inject_key(proto::Key key, bool down) override {
    const auto index = static_cast<std::size_t>(key);
    const xcb_keycode_t keycode = index < keycodes_.size() ? keycodes_[index] : 0;
    if (keycode == 0)
      return fail(Error::format("this display has no key {}", proto::key_name(key)));
    return check_fake(x_, send_fake(x_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode));
  }

  KeyRepeatSettings key_repeat() override { return repeat_; }

 private:
  // |notches| presses and releases of one wheel button, sent at once and then checked in order.
  Status clicks(std::uint8_t button, std::int32_t notches) {
    const std::int64_t wide = notches;  // -INT32_MIN does not fit 32 bits
    const auto count =
        static_cast<std::int32_t>(std::min<std::int64_t>(wide < 0 ? -wide : wide, kMaxNotches));
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(count) * 2);
    for (std::int32_t i = 0; i < count; ++i) {
      cookies.push_back(send_fake(x_, XCB_BUTTON_PRESS, button));
      cookies.push_back(send_fake(x_, XCB_BUTTON_RELEASE, button));
    }
    Status outcome;
    for (const auto& cookie : cookies) {
      auto checked = check_fake(x_, cookie);
      if (!checked && outcome) outcome = std::move(checked);
    }
    return outcome;
  }

  x11::Connection x_;
  x11::KeycodeTable keycodes_;
  KeyRepeatSettings repeat_;
};

}  // namespace

Result<std::unique_ptr<InputBackend>> open_x11_input_backend(const char* display) {
  auto connection = x11::Connection::connect(display);
  if (!connection) return fail(std::move(connection.error()).context("input init"));
  if (auto xtest = x11::require_xtest(*connection); !xtest) return fail(std::move(xtest.error()));
  const bool xkb = x11::use_xkb(connection->get());
  std::vector<std::string> names;
  if (xkb) {
    if (auto read = x11::read_xkb_key_names(connection->get())) names = std::move(*read);
  }
  const x11::KeycodeTable keycodes = x11::keycodes_for(names);
  const KeyRepeatSettings repeat = x11::read_key_repeat(connection->get(), xkb);
  return std::make_unique<X11InputBackend>(std::move(*connection), keycodes, repeat);
}

}  // namespace zk::media
