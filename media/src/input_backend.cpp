#include <algorithm>
#include <cmath>

#include "zk/media/input_backend.hpp"

namespace zk::media {

KeyRepeat key_repeat_from_settings(std::uint32_t delay_index, std::uint32_t speed) {
  const std::uint32_t d = std::min<std::uint32_t>(delay_index, 3);
  const double s = std::min<std::uint32_t>(speed, 31);
  const double per_second = s * 27.5 / 31.0 + 2.5;
  return KeyRepeat{
      .delay = std::chrono::milliseconds(250 * (d + 1)),
      .interval = std::chrono::nanoseconds(std::llround(1e9 / per_second)),
  };
}

Status scroll_vertical_first(std::int32_t dx, std::int32_t dy,
                             const std::function<Status(std::int32_t)>& vertical,
                             const std::function<Status(std::int32_t)>& horizontal) {
  if (dy != 0) {
    if (auto s = vertical(dy); !s) return s;
  }
  if (dx != 0) return horizontal(dx);
  return {};
}

}  // namespace zk::media
