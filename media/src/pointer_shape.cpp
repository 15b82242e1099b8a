#include "zk/media/pointer_shape.hpp"

#include <cstddef>

namespace zk::media {

namespace {

// Calls draw(picture pixel, row, column) for every shape pixel of `rows` rows that lands inside.
template <class Draw>
void for_each_covered(CapturedFrame& picture, const PointerState& p, std::uint32_t rows,
                      Draw draw) {
  const std::int64_t left = std::int64_t{p.x} - p.shape.hot_x;
  const std::int64_t top = std::int64_t{p.y} - p.shape.hot_y;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::int64_t py = top + r;
    if (py < 0 || py >= picture.height) continue;
    for (std::uint32_t c = 0; c < p.shape.width; ++c) {
      const std::int64_t px = left + c;
      if (px < 0 || px >= picture.width) continue;
      std::uint8_t* pixel = &picture.pixels[(static_cast<std::size_t>(py) * picture.width +
                                             static_cast<std::size_t>(px)) *
                                            4];
      draw(pixel, r, c);
    }
  }
}

bool mask_bit(const std::vector<std::uint8_t>& bytes, std::size_t row_start, std::uint32_t column) {
  const std::size_t at = row_start + column / 8;
  if (at >= bytes.size()) return false;
  return (bytes[at] & (0x80u >> (column % 8))) != 0;
}

// The shape's blue, green, red and fourth byte at (row, column), or null beyond its bytes.
const std::uint8_t* shape_pixel(const PointerShape& s, std::uint32_t r, std::uint32_t c) {
  const std::size_t at = std::size_t{r} * s.pitch + std::size_t{c} * 4;
  if (at + 4 > s.bytes.size()) return nullptr;
  return &s.bytes[at];
}

}  // namespace

void draw_pointer(CapturedFrame& picture, const PointerState& pointer) {
  const PointerShape& s = pointer.shape;
  if (!pointer.visible || s.bytes.empty()) return;
  if (picture.pixels.size() < std::size_t{picture.width} * picture.height * 4) return;
  switch (static_cast<PointerShapeType>(s.type)) {
    case PointerShapeType::kMonochrome: {
      const std::uint32_t rows = s.height / 2;
      for_each_covered(picture, pointer, rows,
                       [&](std::uint8_t* px, std::uint32_t r, std::uint32_t c) {
                         const bool and_bit = mask_bit(s.bytes, std::size_t{r} * s.pitch, c);
                         const bool xor_bit = mask_bit(s.bytes, std::size_t{r + rows} * s.pitch, c);
                         for (int i = 0; i < 3; ++i) {
                           if (!and_bit) {
                             px[i] = xor_bit ? 255 : 0;
                           } else if (xor_bit) {
                             px[i] = static_cast<std::uint8_t>(255 - px[i]);
                           }
                         }
                       });
      break;
    }
    case PointerShapeType::kColor:
      for_each_covered(
          picture, pointer, s.height, [&](std::uint8_t* px, std::uint32_t r, std::uint32_t c) {
            const std::uint8_t* sp = shape_pixel(s, r, c);
            if (sp == nullptr) return;
            const unsigned a = sp[3];
            for (int i = 0; i < 3; ++i)
              px[i] = static_cast<std::uint8_t>((sp[2 - i] * a + px[i] * (255 - a)) / 255);
          });
      break;
    case PointerShapeType::kMaskedColor:
      for_each_covered(
          picture, pointer, s.height, [&](std::uint8_t* px, std::uint32_t r, std::uint32_t c) {
            const std::uint8_t* sp = shape_pixel(s, r, c);
            if (sp == nullptr) return;
            for (int i = 0; i < 3; ++i)
              px[i] = sp[3] == 0 ? sp[2 - i] : static_cast<std::uint8_t>(px[i] ^ sp[2 - i]);
          });
      break;
  }
}

}  // namespace zk::media
