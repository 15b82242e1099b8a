// A bounded channel between threads: senders offer without waiting (a value that finds the
// channel full or its receiver gone is dropped), the one receiver waits. It closes for the
// receiver once every sender is gone. The captured sound travels to the host's sound thread
// through one of these.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zk::media {

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> values;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class BoundedSender {
 public:
  explicit BoundedSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  BoundedSender(const BoundedSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  BoundedSender(BoundedSender&& other) noexcept = default;
  BoundedSender& operator=(BoundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BoundedSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->ready.notify_all();
  }

  // False when the value was dropped: the channel is full or nobody receives any more.
  bool try_send(T value) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->values.size() >= state_->capacity) return false;
    state_->values.push_back(std::move(value));
    state_->ready.notify_one();
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  explicit BoundedReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&&) noexcept = default;
  BoundedReceiver(const BoundedReceiver&) = delete;
  BoundedReceiver& operator=(const BoundedReceiver&) = delete;
  ~BoundedReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->values.clear();
  }

  // The oldest value, waiting up to `wait`; nothing when none came in time or the channel is
  // closed (see closed()).
  std::optional<T> receive(std::chrono::nanoseconds wait) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, wait,
                           [&] { return !state_->values.empty() || state_->senders == 0; });
    return take(lock);
  }

  std::optional<T> try_receive() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Every sender is gone and every value taken.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->values.empty();
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->values.empty()) return std::nullopt;
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace zk::media
