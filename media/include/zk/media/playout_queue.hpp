// The samples waiting to be played on an output device, shared between the pushing threads and
// the device's render thread. Playing starts once 60 ms are queued, plays what there is, and
// after running dry waits for 60 ms again; a push that brings it above 250 ms cuts it back to
// its newest 60 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

#include "zk/media/sample_format.hpp"

namespace zk::media {

class PlayoutQueue {
 public:
  // Samples in the device's layout: `sample_rate` and `channels`, interleaved.
  PlayoutQueue(std::uint32_t sample_rate, std::uint16_t channels);

  // In samples (not frames): 60 and 250 times (rate x channels / 1000, remainder dropped).
  std::uint64_t start_level() const { return start_level_; }
  std::uint64_t max_level() const { return max_level_; }

  // Adds samples at the back; above the maximum only the newest start_level samples stay.
  // Never changes whether playing waits.
  void append(std::span<const float> samples);

  // Fills one device buffer: silence while waiting below the start level, else queued samples
  // and silence once they run out. Waits again whenever the queue is left empty.
  void render(const PlaybackSamples& out);

  bool waiting() const;
  std::size_t queued() const;

 private:
  template <class T>
  void render_into(std::span<T> out);

  mutable std::mutex mutex_;
  std::deque<float> samples_;
  std::uint64_t start_level_;
  std::uint64_t max_level_;
  bool waiting_ = true;
};

}  // namespace zk::media
