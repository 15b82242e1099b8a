// One captured picture of a monitor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zk::media {

// RGBA, 4 bytes per pixel, rows top to bottom, each row exactly width x 4 bytes.
struct CapturedFrame {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CapturedFrame&, const CapturedFrame&) = default;
};

// Rows [first, end) of a picture.
struct RowSpan {
  std::uint32_t first = 0;
  std::uint32_t end = 0;

  bool empty() const { return end <= first; }
  // The smallest span holding both.
  RowSpan joined(RowSpan other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    return {std::min(first, other.first), std::max(end, other.end)};
  }
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

}  // namespace zk::media
