// A rectangle in virtual-screen pixels: what monitors, capture and input bounds are measured in.
#pragma once

#include <cstdint>
#include <string>

namespace zk::media {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// "Rect { x: 10, y: 20, width: 1920, height: 1080 }".
std::string debug_text(const Rect& r);

}  // namespace zk::media
