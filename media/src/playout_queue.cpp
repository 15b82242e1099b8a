#include "zk/media/playout_queue.hpp"

#include <algorithm>
#include <variant>

namespace zk::media {

PlayoutQueue::PlayoutQueue(std::uint32_t sample_rate, std::uint16_t channels) {
  const std::uint64_t per_ms = std::uint64_t{sample_rate} * channels / 1000;
  start_level_ = 60 * per_ms;
  max_level_ = 250 * per_ms;
}

void PlayoutQueue::append(std::span<const float> samples) {
  std::lock_guard lock(mutex_);
  samples_.insert(samples_.end(), samples.begin(), samples.end());
  if (samples_.size() > max_level_) {
    const std::size_t keep =
        static_cast<std::size_t>(std::min<std::uint64_t>(start_level_, samples_.size()));
    samples_.erase(samples_.begin(), samples_.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

template <class T>
void PlayoutQueue::render_into(std::span<T> out) {
  std::lock_guard lock(mutex_);
  if (waiting_ && samples_.size() < start_level_) {
    std::fill(out.begin(), out.end(), silence_sample<T>());
    return;
  }
  waiting_ = false;
  const std::size_t taken = std::min(out.size(), samples_.size());
  for (std::size_t i = 0; i < taken; ++i)
    out[i] = float_to_sample<T>(samples_[i]);
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(taken));
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), silence_sample<T>());
  if (samples_.empty()) waiting_ = true;
}

void PlayoutQueue::render(const PlaybackSamples& out) {
  std::visit([this](auto span) { render_into(span); }, out);
}

bool PlayoutQueue::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::size_t PlayoutQueue::queued() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

}  // namespace zk::media
