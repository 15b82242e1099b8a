#include "zorvik/gui/shell/content_mask.hpp"

#include <algorithm>
#include <cstddef>

namespace zorvik::gui::shell {

std::vector<std::uint8_t> content_mask(std::span<const std::uint8_t> rgba, int width, int height,
                                       bool rows_upwards) {
  if (width <= 0 || height <= 0 ||
      rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return {};
  }
  const auto w = static_cast<std::size_t>(width);
  const std::size_t row_bytes = (w + 7) / 8;
  std::vector<std::uint8_t> bits(row_bytes * static_cast<std::size_t>(height), 0);
  bool any = false;
  for (int y = 0; y < height; ++y) {
    const int source = rows_upwards ? height - 1 - y : y;
    const std::uint8_t* row = rgba.data() + static_cast<std::size_t>(source) * w * 4;
    std::uint8_t* out = bits.data() + static_cast<std::size_t>(y) * row_bytes;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t alpha = row[static_cast<std::size_t>(x) * 4 + 3];
      if (alpha == 0 || (alpha < 128 && (x + y) % 2 != 0)) continue;
      out[x / 8] = static_cast<std::uint8_t>(out[x / 8] | (1U << (x % 8)));
      any = true;
    }
  }
  if (!any) bits.clear();
  return bits;
}

bool straighten_partial_cover(std::span<std::uint8_t> rgba) {
  bool changed = false;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned cover = rgba[i + 3];
    if (cover == 0 || cover == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      rgba[i + c] =
          static_cast<std::uint8_t>(std::min(255U, (rgba[i + c] * 255U + cover / 2) / cover));
    rgba[i + 3] = 255;
    changed = true;
  }
  return changed;
}

}  // namespace zorvik::gui::shell
