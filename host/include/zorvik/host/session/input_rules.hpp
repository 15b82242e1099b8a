// How the controller's pointer, wheel and key messages become input on this computer: positions
// on the shown display, whole wheel notches, and the modifier keys the controller holds here.
#pragma once

#include <cstdint>
#include <set>

#include "zk/media/rect.hpp"
#include "zk/proto/key.hpp"

namespace zorvik::host::session {

struct PixelPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PixelPosition&, const PixelPosition&) = default;
};

// Fractions 0..1 across `display` (below 0 and not-a-number give 0, above 1 give 1) to the
// pixel on it: 1.0 is the last pixel, never the first one of a neighbour.
PixelPosition pointer_pixel(float x, float y, const zk::media::Rect& display);

// Nearest whole number, halves away from zero, saturated to 32 bits; not-a-number gives 0.
std::int32_t wheel_notches(float steps);

// The frame-rate limit a controller asks for, kept to 5..60.
std::uint32_t frame_rate_limit(std::uint32_t asked);

// The modifier keys the controller holds down on this computer; other keys are not tracked.
class HeldKeys {
 public:
  static bool tracked(zk::proto::Key key);
  // Adds or removes a tracked key; other keys change nothing.
  void key(zk::proto::Key key, bool down);
  bool either_held(zk::proto::Key a, zk::proto::Key b) const;
  void clear() { held_.clear(); }
  bool empty() const { return held_.empty(); }

 private:
  std::set<zk::proto::Key> held_;
};

// Control and Shift held, neither Alt nor Meta: the keys that make Escape open Task Manager.
bool task_manager_chord(const HeldKeys& held);

}  // namespace zorvik::host::session
