#include "zorvik/host/session/rate_control.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zorvik::host::session {
namespace {

using std::chrono::nanoseconds;

constexpr auto kWindow = std::chrono::seconds(15);
constexpr float kWaitThreshold = 0.3f;
constexpr float kDecrease = 0.7f;
constexpr float kRaise = 1.3f;
constexpr auto kBetweenDecreases = std::chrono::milliseconds(500);
constexpr auto kCalmBeforeRaise = std::chrono::milliseconds(1500);
constexpr auto kStepInterval = std::chrono::milliseconds(500);

// Time from `from` to `to`; a clock that reads earlier counts as no time at all.
nanoseconds since(Instant from, Instant to) {
  return to > from ? std::chrono::duration_cast<nanoseconds>(to - from) : nanoseconds::zero();
}

float seconds_f32(nanoseconds d) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto rest = d - secs;
  return static_cast<float>(secs.count()) + static_cast<float>(rest.count()) / 1e9f;
}

std::uint32_t saturating_u32(float value) {
  if (!(value > 0.0f)) return 0;  // negative or NaN
  if (value >= 4294967296.0f) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

std::uint64_t saturating_threshold(std::uint64_t base) {
  // 2 x base + 100 without wrapping for a base near the "none" value.
  if (base > (kNoRoundTrip - 100) / 2) return kNoRoundTrip;
  return 2 * base + 100;
}

}  // namespace

void VideoAckState::on_ack(std::uint64_t frame, Instant now) {
  std::uint64_t seen = acknowledged.load();
  while (seen < frame && !acknowledged.compare_exchange_weak(seen, frame)) {
  }
  std::lock_guard lock(mutex_);
  while (!sent_.empty() && sent_.front().frame <= frame) {
    const SentFrame oldest = sent_.front();
    sent_.pop_front();
    if (oldest.frame != frame) continue;
    const auto sample = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since(oldest.sent, now)).count());
    const std::uint64_t rtt = round_trip_ms.load();
    round_trip_ms.store((sample + 8 * rtt - rtt) >> 3);
  }
}

void VideoAckState::record_sent(std::uint64_t frame, Instant sent) {
  std::lock_guard lock(mutex_);
  sent_.push_back({frame, sent});
}

void VideoAckState::clear_sent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

std::size_t VideoAckState::sent_count() const {
  std::lock_guard lock(mutex_);
  return sent_.size();
}

RateChange rate_estimator_update(RateEstimator& e, Instant now, std::uint64_t rtt_ms, bool has_ack,
                                 float waited_share) {
  if (now >= e.window_start && since(e.window_start, now) >= kWindow) {
    e.min_rtt_previous = e.min_rtt_current;
    e.min_rtt_current = kNoRoundTrip;
    e.window_start = now;
  }

  // A share that is not a number is not above the threshold: the comparison is false.
  bool congested = waited_share > kWaitThreshold;
  if (has_ack) {
    e.min_rtt_current = std::min(e.min_rtt_current, rtt_ms);
    std::uint64_t base = std::min(e.min_rtt_current, e.min_rtt_previous);
    if (base == kNoRoundTrip) base = rtt_ms;
    congested = congested || rtt_ms > saturating_threshold(base);
  }

  const float before = e.level;
  if (congested) {
    const bool twice = e.congested;
    e.congested = true;
    e.last_change = now;
    if (twice && since(e.last_decrease, now) >= kBetweenDecreases) {
      e.level = std::max(kDecrease * e.level, kLevelFloor);
      e.last_decrease = now;
    }
  } else {
    e.congested = false;
    if (e.level < kLevelCeiling && since(e.last_change, now) >= kCalmBeforeRaise) {
      e.level = std::min(kRaise * e.level, kLevelCeiling);
      e.last_change = now;
    }
  }
  if (e.level < before) return RateChange::lowered;
  if (e.level > before) return RateChange::raised;
  return RateChange::unchanged;
}

std::uint32_t rate_frame_rate(float level, std::uint32_t frame_rate_limit,
                              std::uint32_t preset_frame_rate) {
  std::uint32_t fps = std::min(frame_rate_limit, preset_frame_rate);
  if (level < 0.12f) {
    fps = std::min(fps, 10u);
  } else if (level < 0.25f) {
    fps = std::min(fps, 15u);
  }
  return fps;
}

std::uint32_t rate_bitrate(float level, std::uint32_t full_bitrate) {
  const float scaled = level * static_cast<float>(full_bitrate);
  // NaN compares false, so the floor wins then.
  const float floored =
      scaled > static_cast<float>(kBitrateFloor) ? scaled : static_cast<float>(kBitrateFloor);
  return std::min(full_bitrate, saturating_u32(floored));
}

std::string rate_change_line(RateChange change, float level, std::uint32_t bitrate,
                             std::uint32_t frame_rate, std::uint64_t rtt_ms, float waited_share) {
  const char* phrase = change == RateChange::lowered ? "the network cannot keep up, lowered to"
                       : level >= 1.0f               ? "the network keeps up, back to the full"
                                                     : "the network keeps up, raised to";
  return fmt::format(
      "video: {} {:.0f} kbit/s at {} fps (frame round trip {} ms, waited {:.0f}% of the time for "
      "the controller)",
      phrase, static_cast<double>(bitrate) / 1000.0, frame_rate, rtt_ms,
      static_cast<double>(waited_share * 100.0f));
}

RateStep::RateStep(Instant loop_start, LineSink sink)
    : last_step_(loop_start), sink_(std::move(sink)) {}

bool RateStep::due(Instant now) const {
  return since(last_step_, now) >= kStepInterval;
}

RateChange RateStep::run(RateEstimator& estimator, Instant now, nanoseconds wait_total,
                         std::uint64_t acknowledged, std::uint64_t rtt_ms,
                         std::uint32_t frame_rate_limit, std::uint32_t preset_frame_rate,
                         std::uint32_t full_bitrate) {
  const nanoseconds waited =
      wait_total > previous_wait_total_ ? wait_total - previous_wait_total_ : nanoseconds::zero();
  const float share = seconds_f32(waited) / seconds_f32(since(last_step_, now));
  last_step_ = now;
  const bool has_ack = acknowledged > previous_acknowledged_;
  const RateChange change = rate_estimator_update(estimator, now, rtt_ms, has_ack, share);
  previous_acknowledged_ = acknowledged;
  previous_wait_total_ = wait_total;
  if (change != RateChange::unchanged && sink_) {
    sink_(rate_change_line(change, estimator.level, rate_bitrate(estimator.level, full_bitrate),
                           rate_frame_rate(estimator.level, frame_rate_limit, preset_frame_rate),
                           rtt_ms, share));
  }
  return change;
}

}  // namespace zorvik::host::session
