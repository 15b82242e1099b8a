// The queues that join a host session's task, its reader and writer, its capture thread and the
// tasks that stream files: any number of senders, one receiver, in order. A bounded queue makes
// its senders wait for room, a task without blocking its thread and a thread by blocking it; it
// can bound the bytes it holds as well as the items. The receiver never blocks: it takes what
// waits, and a notifier of its own, shared with its other sources, tells it when to look again,
// so that one consumer waits on several queues without taking from any it does not serve.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "zorvik/host/notifier.hpp"

namespace zorvik::host::session {

struct QueueLimits {
  // None: unbounded.
  std::optional<std::size_t> items;
  // What the values waiting may cost together; one value always fits an empty queue.
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
};

namespace detail {

template <class T>
struct SessionQueueState {
  std::mutex mutex;
  std::condition_variable room_blocking;
  std::deque<std::pair<T, std::size_t>> items;
  std::size_t cost = 0;
  QueueLimits limits;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<Notifier> wake;
  // Tasks waiting for room, each on a notifier of its own.
  std::vector<std::shared_ptr<Notifier>> room_waiters;

  bool has_room(std::size_t more) const {
    if (items.empty()) return true;
    if (limits.items && items.size() >= *limits.items) return false;
    return cost <= limits.bytes && more <= limits.bytes - cost;
  }
};

}  // namespace detail

template <class T>
class QueueSender {
 public:
  explicit QueueSender(std::shared_ptr<detail::SessionQueueState<T>> state)
      : state_(std::move(state)) {}
  QueueSender(const QueueSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  QueueSender(QueueSender&& other) noexcept = default;
  QueueSender& operator=(QueueSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~QueueSender() { release(); }

  // Queues `value` at once whatever the limits; hands it back when the receiver is gone.
  std::optional<T> push(T value, std::size_t cost = 0) const {
    std::shared_ptr<Notifier> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::optional<T>(std::move(value));
      state_->items.emplace_back(std::move(value), cost);
      state_->cost += cost;
      wake = state_->wake;
    }
    if (wake) wake->notify_one();
    return std::nullopt;
  }

  // Waits for room, then queues `value`; hands it back when the receiver is gone or the wait is
  // cancelled.
  boost::asio::awaitable<std::optional<T>> send(T value, std::size_t cost = 0) const {
    for (;;) {
      auto room = std::make_shared<Notifier>();
      std::shared_ptr<Notifier> wake;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) co_return std::optional<T>(std::move(value));
        if (state_->has_room(cost)) {
          state_->items.emplace_back(std::move(value), cost);
          state_->cost += cost;
          wake = state_->wake;
        } else {
          state_->room_waiters.push_back(room);
        }
      }
      if (wake) {
        wake->notify_one();
        co_return std::nullopt;
      }
      co_await room->wait();
      auto cancellation = co_await boost::asio::this_coro::cancellation_state;
      if (cancellation.cancelled() != boost::asio::cancellation_type::none)
        co_return std::optional<T>(std::move(value));
    }
  }

  // As send, blocking the calling thread.
  std::optional<T> send_blocking(T value, std::size_t cost = 0) const {
    std::shared_ptr<Notifier> wake;
    {
      std::unique_lock lock(state_->mutex);
      state_->room_blocking.wait(lock,
                                 [&] { return !state_->receiver_alive || state_->has_room(cost); });
      if (!state_->receiver_alive) return std::optional<T>(std::move(value));
      state_->items.emplace_back(std::move(value), cost);
      state_->cost += cost;
      wake = state_->wake;
    }
    if (wake) wake->notify_one();
    return std::nullopt;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  void release() {
    if (!state_) return;
    std::shared_ptr<Notifier> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) wake = state_->wake;
    }
    if (wake) wake->notify_one();
    state_.reset();
  }

  std::shared_ptr<detail::SessionQueueState<T>> state_;
};

template <class T>
class QueueReceiver {
 public:
  explicit QueueReceiver(std::shared_ptr<detail::SessionQueueState<T>> state)
      : state_(std::move(state)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  QueueReceiver(const QueueReceiver&) = delete;
  QueueReceiver& operator=(const QueueReceiver&) = delete;
  ~QueueReceiver() { close(); }

  std::optional<T> try_receive() {
    std::vector<std::shared_ptr<Notifier>> waiters;
    std::optional<T> value;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return std::nullopt;
      value.emplace(std::move(state_->items.front().first));
      state_->cost -= state_->items.front().second;
      state_->items.pop_front();
      waiters.swap(state_->room_waiters);
    }
    state_->room_blocking.notify_all();
    for (auto& w : waiters)
      w->notify_one();
    return value;
  }

  // Every sender is gone and nothing waits.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->items.empty();
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<std::pair<T, std::size_t>> dropped;
    std::vector<std::shared_ptr<Notifier>> waiters;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
      state_->cost = 0;
      waiters.swap(state_->room_waiters);
    }
    state_->room_blocking.notify_all();
    for (auto& w : waiters)
      w->notify_one();
    state_.reset();
  }

  std::shared_ptr<detail::SessionQueueState<T>> state_;
};

// `wake` is told of every value queued and of the last sender leaving.
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> session_queue(QueueLimits limits,
                                                          std::shared_ptr<Notifier> wake) {
  auto state = std::make_shared<detail::SessionQueueState<T>>();
  state->limits = limits;
  state->wake = std::move(wake);
  return {QueueSender<T>(state), QueueReceiver<T>(state)};
}

}  // namespace zorvik::host::session
