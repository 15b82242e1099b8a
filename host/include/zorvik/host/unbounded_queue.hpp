// A queue without a limit, for many senders and one receiver: the host's event channel to its
// windows and each session's outgoing message queue. Sending never blocks; a value sent after
// the receiver is gone comes back to the sender, which drops it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "zorvik/host/notifier.hpp"

namespace zorvik::host {

namespace detail {

template <class T>
struct QueueState {
  std::mutex mutex;
  std::condition_variable ready_blocking;
  Notifier ready;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::QueueState<T>> state)
      : state_(std::move(state)) {}
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  UnboundedSender(UnboundedSender&& other) noexcept = default;
  UnboundedSender& operator=(UnboundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedSender() { release(); }

  // Queues `value`, or hands it back when the receiver is gone.
  std::optional<T> send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::optional<T>(std::move(value));
      state_->items.push_back(std::move(value));
    }
    state_->ready_blocking.notify_one();
    state_->ready.notify_one();
    return std::nullopt;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  // Values waiting now; a producer that must not outrun its consumer looks here.
  std::size_t queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) {
      state_->ready_blocking.notify_all();
      state_->ready.notify_one();
    }
    state_.reset();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
class UnboundedReceiver {
 public:
  explicit UnboundedReceiver(std::shared_ptr<detail::QueueState<T>> state)
      : state_(std::move(state)) {}
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  UnboundedReceiver(const UnboundedReceiver&) = delete;
  UnboundedReceiver& operator=(const UnboundedReceiver&) = delete;
  ~UnboundedReceiver() { close(); }

  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return pop();
  }

  // The next value; none once every sender is gone and nothing is left.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (auto value = pop()) co_return value;
        if (state_->senders == 0) co_return std::nullopt;
      }
      co_await state_->ready.wait();
      // A cancelled receive takes nothing.
      auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
    }
  }

  // Ends once a value waits or every sender is gone, taking nothing, so that a consumer can wait
  // for this queue and others at once; a cancelled wait ends early.
  boost::asio::awaitable<void> wait_ready() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty() || state_->senders == 0) co_return;
      }
      co_await state_->ready.wait();
      auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return;
    }
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Every sender is gone and nothing is left.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->items.empty();
  }

  // Blocks the calling thread for the next value, at most `limit`.
  std::optional<T> wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    state_->ready_blocking.wait_for(lock, limit,
                                    [&] { return !state_->items.empty() || state_->senders == 0; });
    return pop();
  }

 private:
  std::optional<T> pop() {
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->items.front()));
    state_->items.pop_front();
    return value;
  }

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
    }
    state_.reset();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_queue() {
  auto state = std::make_shared<detail::QueueState<T>>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace zorvik::host
