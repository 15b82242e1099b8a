// A decoded remote picture, handed around by its shared pixel buffer, never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zk/media/captured_frame.hpp"

namespace zk::client {

struct Picture {
  // RGBA, 4 bytes per pixel, rows top to bottom without gaps: width × height × 4 bytes.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  // The decoder's count of pictures: 1 for the first of a session.
  std::uint64_t frame = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The host's number of the video frame it was decoded from; 0 when not known.
  std::uint64_t host_frame = 0;
  // The rows that differ from the picture published before it; none when not known (the first
  // picture, a new size), so that the whole picture counts as new.
  std::optional<media::RowSpan> changed_rows = std::nullopt;
  // The columns [first, end) in which those rows differ; none when not known (every column).
  std::optional<media::RowSpan> changed_columns = std::nullopt;
};

}  // namespace zk::client
