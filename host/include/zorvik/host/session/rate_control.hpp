// Video acknowledgements and the rate estimator: from the controller's frame acknowledgements
// the host keeps a smoothed round trip, and twice a second decides whether the network keeps
// up. The resulting level (0.06 to 1.0) scales the preset's bitrate and, when low, caps the
// frame rate. All fractional arithmetic is 32-bit float on purpose: the bitrates it yields
// (5600 kbit/s after the first decrease at 8 Mbit/s) depend on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

namespace zorvik::host::session {

using Instant = std::chrono::steady_clock::time_point;

// Shared by the session task (acknowledgements), the encode thread (sent frames) and the
// capture thread (reads, and the 3 s reset).
class VideoAckState {
 public:
  std::atomic<std::uint64_t> last_sent{0};
  std::atomic<std::uint64_t> acknowledged{0};
  std::atomic<std::uint64_t> round_trip_ms{100};

  // Acknowledgement of frame `frame` arriving at `now`.
  void on_ack(std::uint64_t frame, Instant now);
  void on_ack(std::uint64_t frame) { on_ack(frame, std::chrono::steady_clock::now()); }

  // The encode loop, after sending frame `frame` at `sent`.
  void record_sent(std::uint64_t frame, Instant sent);

  // The send loop's reset after 3 s without acknowledgement.
  void clear_sent();
  std::size_t sent_count() const;

 private:
  struct SentFrame {
    std::uint64_t frame;
    Instant sent;
  };
  mutable std::mutex mutex_;
  std::deque<SentFrame> sent_;
};

inline constexpr std::uint64_t kNoRoundTrip = std::numeric_limits<std::uint64_t>::max();
inline constexpr float kLevelFloor = 0.06f;
inline constexpr float kLevelCeiling = 1.0f;
inline constexpr std::uint32_t kBitrateFloor = 250'000;

struct RateEstimator {
  explicit RateEstimator(Instant now)
      : window_start(now), last_decrease(now - std::chrono::seconds(10)), last_change(now) {}

  Instant window_start;
  Instant last_decrease;
  Instant last_change;  // the last congested check or the last raise
  std::uint64_t min_rtt_current = kNoRoundTrip;
  std::uint64_t min_rtt_previous = kNoRoundTrip;
  float level = 1.0f;
  bool congested = false;
};

enum class RateChange { unchanged = 0, lowered = 1, raised = 2 };

RateChange rate_estimator_update(RateEstimator& estimator, Instant now, std::uint64_t rtt_ms,
                                 bool has_ack, float waited_share);

// The smaller of the limit and the preset's cap; at most 15 below level 0.25, 10 below 0.12.
std::uint32_t rate_frame_rate(float level, std::uint32_t frame_rate_limit,
                              std::uint32_t preset_frame_rate);

// min(full, max(level x full, 250000)) in 32-bit float, truncated with saturation.
std::uint32_t rate_bitrate(float level, std::uint32_t full_bitrate);

// The DEBUG line for a lowered or raised level.
std::string rate_change_line(RateChange change, float level, std::uint32_t bitrate,
                             std::uint32_t frame_rate, std::uint64_t rtt_ms, float waited_share);

// The send loop's rate step: every 0.5 s, the share of time spent waiting for the controller
// and whether new acknowledgements came, fed to the estimator.
class RateStep {
 public:
  using LineSink = std::function<void(std::string_view)>;

  // `sink` receives the DEBUG lines; empty drops them.
  RateStep(Instant loop_start, LineSink sink);

  bool due(Instant now) const;

  // `wait_total`: the controller wait total read under the statistics lock; `acknowledged`:
  // the acknowledged frame number now; `rtt_ms`: the round trip read at the start of the pass.
  // Logs a line when the level moved; the caller then uses the new level.
  RateChange run(RateEstimator& estimator, Instant now, std::chrono::nanoseconds wait_total,
                 std::uint64_t acknowledged, std::uint64_t rtt_ms, std::uint32_t frame_rate_limit,
                 std::uint32_t preset_frame_rate, std::uint32_t full_bitrate);

  // The statistics line cleared the wait total.
  void wait_total_reset() { previous_wait_total_ = std::chrono::nanoseconds::zero(); }

 private:
  Instant last_step_;
  std::chrono::nanoseconds previous_wait_total_{0};
  std::uint64_t previous_acknowledged_ = 0;
  LineSink sink_;
};

}  // namespace zorvik::host::session
