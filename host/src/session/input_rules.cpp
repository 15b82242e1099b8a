#include "zorvik/host/session/input_rules.hpp"

#include <cmath>
#include <limits>

#include "zk/proto/key_codes.hpp"

namespace zorvik::host::session {

namespace {

using zk::proto::Key;

constexpr float kI32Max = 2147483648.0f;  // the first float above INT32_MAX

// Truncates toward zero with saturation; NaN gives 0.
std::int32_t saturating_i32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= kI32Max) return std::numeric_limits<std::int32_t>::max();
  if (value < -kI32Max) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t axis_pixel(float fraction, std::int32_t origin, std::uint32_t size) {
  // !(fraction > 0) is true for NaN too.
  const float clamped = !(fraction > 0.0f) ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
  std::int32_t offset = saturating_i32(clamped * static_cast<float>(size));
  // The far edge belongs to the next display: 1.0 lands on this one's last pixel.
  if (size > 0 && static_cast<std::uint32_t>(offset) >= size)
    offset = static_cast<std::int32_t>(size - 1);
  // With wrap-around, as the sum of two 32-bit numbers on the wire would.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(origin) +
                                   static_cast<std::uint32_t>(offset));
}

}  // namespace

PixelPosition pointer_pixel(float x, float y, const zk::media::Rect& display) {
  return {axis_pixel(x, display.x, display.width), axis_pixel(y, display.y, display.height)};
}

std::int32_t wheel_notches(float steps) {
  if (std::isnan(steps)) return 0;
  return saturating_i32(std::round(steps));
}

std::uint32_t frame_rate_limit(std::uint32_t asked) {
  if (asked < 5) return 5;
  if (asked > 60) return 60;
  return asked;
}

bool HeldKeys::tracked(Key key) {
  return zk::proto::is_modifier(key);
}

void HeldKeys::key(Key key, bool down) {
  if (!tracked(key)) return;
  if (down) {
    held_.insert(key);
  } else {
    held_.erase(key);
  }
}

bool HeldKeys::either_held(Key a, Key b) const {
  if (held_.empty()) return false;
  return held_.contains(a) || held_.contains(b);
}

bool task_manager_chord(const HeldKeys& held) {
  return held.either_held(Key::Control, Key::RightControl) &&
         held.either_held(Key::Shift, Key::RightShift) &&
         !held.either_held(Key::Alt, Key::RightAlt) && !held.either_held(Key::Meta, Key::RightMeta);
}

}  // namespace zorvik::host::session
