// The injection seam the input thread drives: the X server through XTest, or a recording
// stand-in in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "zk/base/error.hpp"
#include "zk/media/rect.hpp"
#include "zk/proto/key.hpp"

namespace zk::media {

struct KeyRepeat {
  std::chrono::nanoseconds delay{0};
  std::chrono::nanoseconds interval{0};
  friend bool operator==(const KeyRepeat&, const KeyRepeat&) = default;
};

// The repeat of a keyboard delay index (0..3: 250 ms steps from 250 ms) and speed (0..31: from
// about 2.5 to 30 repeats a second); larger values count as the largest.
KeyRepeat key_repeat_from_settings(std::uint32_t delay_index, std::uint32_t speed);

// When the system cannot say: 500 ms, then 30 a second.
inline KeyRepeat default_key_repeat() {
  return key_repeat_from_settings(1, 31);
}

struct KeyRepeatSettings {
  KeyRepeat timing = default_key_repeat();
  // The display system itself repeats held keys, injected ones included. The input thread then
  // repeats nothing, so that a held key gives one stream of presses, not two.
  bool system_repeats = false;
};

// A wheel turn in the order every back end sends it: the vertical notches first, then the
// horizontal ones; when the vertical part fails the horizontal one is not sent, and an axis
// without notches sends nothing.
Status scroll_vertical_first(std::int32_t dx, std::int32_t dy,
                             const std::function<Status(std::int32_t)>& vertical,
                             const std::function<Status(std::int32_t)>& horizontal);

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  virtual Status inject_move_abs(std::int32_t x, std::int32_t y) = 0;
  virtual Status inject_move_rel(std::int32_t dx, std::int32_t dy) = 0;
  virtual Status inject_button(proto::MouseButton button, bool down) = 0;
  // Vertical first; when that fails the horizontal part is not sent. (0, 0) sends nothing.
  virtual Status inject_scroll(std::int32_t dx, std::int32_t dy) = 0;
  virtual Status inject_key(proto::Key key, bool down) = 0;
  // The display being shown. Positions are virtual-screen pixels already, so by default the
  // rectangle changes nothing.
  virtual void set_bounds(const Rect& bounds) { (void)bounds; }
  // Whether key events are marked for a key remapper on the host. X11 has none to tell, so by
  // default only the flag is kept.
  virtual void set_skip_key_remaps(bool on) { skip_key_remaps_ = on; }
  bool skip_key_remaps() const { return skip_key_remaps_; }
  // Read once, when the input thread starts.
  virtual KeyRepeatSettings key_repeat() = 0;

 private:
  bool skip_key_remaps_ = false;
};

}  // namespace zk::media
