// What a host session shares with its capture and encode threads, and the small rules the send
// loop paces itself by: the quality presets, the interval between pictures, the window of
// unacknowledged frames, the capture time-out of an idle screen and the picture size sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>

#include "zk/media/captured_frame.hpp"
#include "zk/media/rect.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/session/rate_control.hpp"

namespace zorvik::host::session {

using zk::media::Rect;

struct VideoShared {
  explicit VideoShared(Instant start_time, std::uint8_t quality_setting, bool hardware)
      : start(start_time), quality(quality_setting), prefer_hardware(hardware) {}

  const Instant start;
  VideoAckState ack;
  // Milliseconds after `start` of the controller's last input message.
  std::atomic<std::uint64_t> last_input_ms{0};
  std::atomic<std::uint32_t> selected_display{0};
  // Frames per second, 5..60.
  std::atomic<std::uint32_t> frame_rate_limit{30};
  // 0 Speed, 1 Balanced, 2 Quality; anything else counts as Balanced.
  std::atomic<std::uint8_t> quality;
  std::atomic<bool> prefer_hardware;
  std::atomic<bool> stop{false};
  std::atomic<bool> keyframe_request{true};
  std::atomic<bool> repeat_request{false};
  // While set, the pointer is drawn into the picture.
  std::atomic<bool> relative_pointer{false};
  // Pictures handed to the encoder that have not yet become a frame or come to nothing; they
  // count towards the window of unacknowledged frames.
  std::atomic<std::uint32_t> in_encoder{0};

  // The bounds of every display after the set of displays changed, for input injection.
  std::optional<Rect> take_pending_bounds() {
    std::lock_guard lock(bounds_mutex_);
    return std::exchange(pending_bounds_, std::nullopt);
  }
  bool has_pending_bounds() const {
    std::lock_guard lock(bounds_mutex_);
    return pending_bounds_.has_value();
  }
  void set_pending_bounds(Rect bounds) {
    std::lock_guard lock(bounds_mutex_);
    pending_bounds_ = bounds;
  }

  // The rectangle of the display being captured.
  Rect capture_rect() const {
    std::lock_guard lock(rect_mutex_);
    return capture_rect_;
  }
  void set_capture_rect(Rect rect) {
    std::lock_guard lock(rect_mutex_);
    capture_rect_ = rect;
  }

  // Milliseconds since `start` at `now`; 0 when the clock reads earlier.
  std::uint64_t ms_since_start(Instant now) const {
    if (now <= start) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
  }

 private:
  mutable std::mutex bounds_mutex_;
  std::optional<Rect> pending_bounds_;
  mutable std::mutex rect_mutex_;
  Rect capture_rect_{0, 0, 1, 1};
};

inline constexpr std::uint32_t kNoWidthLimit = std::numeric_limits<std::uint32_t>::max();

struct VideoPreset {
  std::uint32_t frame_rate = 60;
  std::uint32_t bitrate = 8'000'000;
  std::uint32_t width_limit = 2560;
};

VideoPreset video_preset(std::uint8_t quality);

// 1000 / max(fps, 1) milliseconds.
std::chrono::milliseconds frame_interval(std::uint32_t frame_rate);

// min(max(ceil(fps x rtt / 1000), 1), 10) + 2: 3 to 12 frames.
std::uint32_t unacknowledged_window(std::uint32_t frame_rate, std::uint64_t rtt_ms);

// How long one capture may wait: longer while nothing changed and nobody typed for a while.
std::chrono::milliseconds capture_timeout(Duration idle, std::chrono::milliseconds interval,
                                          std::uint32_t frame_rate);

// The width a picture of width x height is sent at: halved while it is wider than the preset's
// limit, or larger than the encoder takes (3840 on the long side, 2160 on the short one).
std::uint32_t sent_width(std::uint32_t width, std::uint32_t height, std::uint32_t width_limit);

// The rows of a picture halved from `from_width` to `to_width` (`to_height` rows) that hold
// `rows` of the original; none stays none.
std::optional<zk::media::RowSpan> halved_rows(std::optional<zk::media::RowSpan> rows,
                                              std::uint32_t from_width, std::uint32_t to_width,
                                              std::uint32_t to_height);

}  // namespace zorvik::host::session
