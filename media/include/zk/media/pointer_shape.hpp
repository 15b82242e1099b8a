// The mouse pointer as a capture back end reports it, and drawing it into a picture.
#pragma once

#include <cstdint>
#include <vector>

#include "zk/media/captured_frame.hpp"

namespace zk::media {

enum class PointerShapeType : std::uint32_t {
  // Height / 2 rows of AND mask, then as many of XOR mask, one bit per pixel.
  kMonochrome = 1,
  // Blue, green, red, alpha.
  kColor = 2,
  // Blue, green, red, mask: mask 0 replaces, any other value exclusive-ors.
  kMaskedColor = 4,
};

struct PointerShape {
  std::uint32_t type = 0;  // a PointerShapeType; other values draw nothing
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pitch = 0;  // bytes per shape row
  std::int32_t hot_x = 0;
  std::int32_t hot_y = 0;
  std::vector<std::uint8_t> bytes;

  friend bool operator==(const PointerShape&, const PointerShape&) = default;
};

struct PointerState {
  bool visible = false;
  std::int32_t x = 0;  // in pixels of the monitor's picture
  std::int32_t y = 0;
  PointerShape shape;  // no bytes until the back end reported one
};

// Draws the pointer with its hot spot at (x, y). Pixels outside the picture are skipped and the
// picture's alpha bytes never change. Nothing is drawn when the pointer is hidden or has no shape.
void draw_pointer(CapturedFrame& picture, const PointerState& pointer);

}  // namespace zk::media
