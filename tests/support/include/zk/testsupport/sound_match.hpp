// Comparing sound that came back from a device with what was sent: the lag between the two by
// correlation, and the signal-to-noise ratio at that lag. Interleaved stereo floats.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zk::testsupport {

using Floats = std::vector<float>;

inline double correlation(const Floats& reference, const Floats& got, std::size_t lag,
                          std::size_t from, std::size_t frames, int channel) {
  double sum = 0;
  for (std::size_t i = from; i < from + frames; ++i)
    sum += double{reference[2 * i + channel]} * got[2 * (lag + i) + channel];
  return sum;
}

// The lag of `got` against `reference` (in frames, with a fraction from the peak's neighbours),
// searched from `first` on and less than `span` further; nothing when `got` is too short.
inline std::optional<double> best_lag(const Floats& reference, const Floats& got, std::size_t first,
                                      std::size_t span, std::size_t from, std::size_t frames,
                                      int channel) {
  if (first == 0 || 2 * (first + span + from + frames + 1) > got.size()) return std::nullopt;
  std::size_t best = first;
  double best_sum = -1e300;
  for (std::size_t lag = first; lag < first + span; ++lag) {
    const double sum = correlation(reference, got, lag, from, frames, channel);
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  const double before = correlation(reference, got, best - 1, from, frames, channel);
  const double after = correlation(reference, got, best + 1, from, frames, channel);
  const double curve = before - 2 * best_sum + after;
  const double fraction = curve < 0 ? 0.5 * (before - after) / curve : 0.0;
  return static_cast<double>(best) + std::clamp(fraction, -0.5, 0.5);
}

// The signal-to-noise ratio of `got`, read `lag` frames later by linear interpolation.
inline double snr_db(const Floats& reference, const Floats& got, double lag, std::size_t from,
                     std::size_t frames, int channel) {
  const auto whole = static_cast<std::size_t>(lag);
  const double t = lag - static_cast<double>(whole);
  double signal = 0, noise = 0;
  for (std::size_t i = from; i < from + frames; ++i) {
    const double s = reference[2 * i + channel];
    const double a = got[2 * (i + whole) + channel], b = got[2 * (i + whole + 1) + channel];
    const double e = s - (a + (b - a) * t);
    signal += s * s;
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1e-20));
}

// Takes chunks off a capture channel on a thread of its own, each with the time it arrived.
// `Receiver::pop_wait_for(limit)` gives an optional chunk.
template <class Receiver, class Chunk>
class ChunkReader {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ChunkReader(Receiver receiver)
      : receiver_(std::move(receiver)), thread_([this] { run(); }) {}
  ~ChunkReader() {
    stop_ = true;
    thread_.join();
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  std::vector<std::pair<Clock::time_point, Chunk>> take() {
    std::lock_guard lock(mutex_);
    return std::move(chunks_);
  }

 private:
  void run() {
    while (!stop_) {
      if (auto chunk = receiver_.pop_wait_for(std::chrono::milliseconds(20))) {
        std::lock_guard lock(mutex_);
        chunks_.emplace_back(Clock::now(), std::move(*chunk));
      }
    }
  }
  Receiver receiver_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, Chunk>> chunks_;
  std::thread thread_;
};

}  // namespace zk::testsupport
