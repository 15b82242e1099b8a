// What a host session hands its input thread: pointer, wheel and key input in the order the
// controller sent it, and the few commands that steer the thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "zk/media/rect.hpp"
#include "zk/proto/key.hpp"

namespace zk::media {

namespace input {

// Put the pointer at (x, y) in virtual-screen pixels (X root-window coordinates).
struct MoveAbs {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const MoveAbs&, const MoveAbs&) = default;
};

// Move the pointer by (dx, dy) as relative motion.
struct MoveRel {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const MoveRel&, const MoveRel&) = default;
};

struct Button {
  proto::MouseButton button = proto::MouseButton::Left;
  bool down = false;
  friend bool operator==(const Button&, const Button&) = default;
};

// Whole wheel notches: dy > 0 away from the user (content scrolls up), dx > 0 to the right.
struct Scroll {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

// One key by its physical position.
struct Key {
  proto::Key key = proto::Key::A;
  bool down = false;
  friend bool operator==(const Key&, const Key&) = default;
};

// The rectangle of the display being shown.
struct SetBounds {
  Rect bounds;
  friend bool operator==(const SetBounds&, const SetBounds&) = default;
};

// Release every key and button the thread pressed.
struct ReleaseAll {
  friend bool operator==(const ReleaseAll&, const ReleaseAll&) = default;
};

// Mark (true) or stop marking key events so that a key remapper on the host passes them on.
struct SkipKeyRemaps {
  bool on = false;
  friend bool operator==(const SkipKeyRemaps&, const SkipKeyRemaps&) = default;
};

}  // namespace input

using InputEvent =
    std::variant<input::MoveAbs, input::MoveRel, input::Button, input::Scroll, input::Key,
                 input::SetBounds, input::ReleaseAll, input::SkipKeyRemaps>;

// "Key { key: A, down: true }", "SetBounds(Rect { x: 0, y: 0, width: 1920, height: 1080 })",
// "SkipKeyRemaps(true)", "ReleaseAll".
std::string debug_text(const InputEvent& event);

// "Left", "Back", ...; "?" outside the protocol's buttons.
const char* button_name(proto::MouseButton button);

}  // namespace zk::media
