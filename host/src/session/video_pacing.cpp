#include <algorithm>

#include "zk/media/openh264_encoder.hpp"
#include "zorvik/host/session/video_shared.hpp"

namespace zorvik::host::session {

VideoPreset video_preset(std::uint8_t quality) {
  switch (quality) {
    case 0:
      return {20, 1'500'000, 1280};
    case 2:
      return {60, 12'000'000, kNoWidthLimit};
    default:
      return {60, 8'000'000, 2560};
  }
}

std::chrono::milliseconds frame_interval(std::uint32_t frame_rate) {
  return std::chrono::milliseconds(1000 / std::max<std::uint32_t>(frame_rate, 1));
}

std::uint32_t unacknowledged_window(std::uint32_t frame_rate, std::uint64_t rtt_ms) {
  // ceil(fps x rtt / 1000) in integers; a round trip near the u64 limit stays at the cap.
  const std::uint64_t cap = 10;
  std::uint64_t frames = cap;
  if (rtt_ms <= (std::numeric_limits<std::uint64_t>::max() - 999) / std::max(frame_rate, 1u)) {
    frames = (std::uint64_t{frame_rate} * rtt_ms + 999) / 1000;
  }
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(frames, 1, cap)) + 2;
}

std::chrono::milliseconds capture_timeout(Duration idle, std::chrono::milliseconds interval,
                                          std::uint32_t frame_rate) {
  using std::chrono::milliseconds;
  if (idle > std::chrono::seconds(10)) {
    return interval < milliseconds(251) && frame_rate >= 2 ? milliseconds(250) : interval;
  }
  if (idle > std::chrono::seconds(1)) {
    return interval < milliseconds(101) && frame_rate >= 2 ? milliseconds(100) : interval;
  }
  return interval;
}

std::uint32_t sent_width(std::uint32_t width, std::uint32_t height, std::uint32_t width_limit) {
  const std::uint32_t limit = std::max<std::uint32_t>(width_limit, 1);
  auto too_big = [](std::uint32_t w, std::uint32_t h) {
    const std::uint32_t long_side = std::max(w, h);
    const std::uint32_t short_side = std::min(w, h);
    return long_side > zk::media::kEncoderMaxLongSide ||
           short_side > zk::media::kEncoderMaxShortSide;
  };
  // The halving stops, as downscale_by_halving does, at a picture less than 2 rows high.
  while ((width > limit || too_big(width, height)) && height >= 2 && width >= 2) {
    width /= 2;
    height /= 2;
  }
  return width;
}

std::optional<zk::media::RowSpan> halved_rows(std::optional<zk::media::RowSpan> rows,
                                              std::uint32_t from_width, std::uint32_t to_width,
                                              std::uint32_t to_height) {
  if (!rows) return std::nullopt;
  unsigned halvings = 0;
  for (std::uint32_t w = from_width; w > to_width && halvings < 31; w /= 2)
    ++halvings;
  const std::uint64_t step = std::uint64_t{1} << halvings;
  const auto clamp = [to_height](std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, to_height));
  };
  return zk::media::RowSpan{clamp(rows->first / step), clamp((rows->end + step - 1) / step)};
}

}  // namespace zorvik::host::session
