// The queues between a controller session's tasks and threads: first in, first out, any number
// of senders and one receiver, unbounded or bounded. Plain threads block on them, tasks await
// them, and neither side is left waiting when the other goes away:
// - when the receiver is gone, sends fail ("closed") and blocked senders wake;
// - when every sender is gone and the items are taken, receiving ends ("disconnected").
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "zk/client/async_signal.hpp"

namespace zk::client {

enum class TryPush { Sent, Full, Closed };

namespace queue_detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}

  bool full() const { return capacity != 0 && items.size() >= capacity; }
  bool disconnected() const { return senders == 0 && items.empty(); }
  // Under the lock: tells the receiver something changed.
  void wake_receiver() {
    readable.notify_one();
    if (consumer) consumer->notify();
  }
  // Under the lock: tells blocked senders there may be room, or no receiver any more.
  void wake_senders() {
    writable.notify_all();
    for (auto& waiter : push_waiters)
      waiter->notify();
  }

  std::mutex mutex;
  std::deque<T> items;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::condition_variable readable;
  std::condition_variable writable;
  std::shared_ptr<AsyncSignal> consumer;
  std::vector<std::shared_ptr<AsyncSignal>> push_waiters;
};

}  // namespace queue_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<queue_detail::State<T>> state) : state_(std::move(state)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Lets go of the queue; the last sender to go disconnects it.
  void reset() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_receiver();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

  // True once the receiver is gone (or this sender is empty).
  bool closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  // Unbounded queues: appends at once. False when the queue is closed.
  bool push(T item) const { return try_push(std::move(item)) == TryPush::Sent; }

  // Appends unless the queue is full or closed; the item is dropped then.
  TryPush try_push(T item) const {
    if (!state_) return TryPush::Closed;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return TryPush::Closed;
    if (state_->full()) return TryPush::Full;
    state_->items.push_back(std::move(item));
    state_->wake_receiver();
    return TryPush::Sent;
  }

  // Blocks the calling thread while the queue is full. False when it closes.
  bool push_wait(T item) const {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(item));
    state_->wake_receiver();
    return true;
  }

  // Waits in the calling task while the queue is full. False when it closes or the wait is
  // cancelled.
  boost::asio::awaitable<bool> async_push(T item) const {
    if (!state_) co_return false;
    const auto executor = co_await boost::asio::this_coro::executor;
    std::shared_ptr<AsyncSignal> room;
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (room) std::erase(state_->push_waiters, room);
        if (!state_->receiver_alive) co_return false;
        if (!state_->full()) {
          state_->items.push_back(std::move(item));
          state_->wake_receiver();
          co_return true;
        }
        if (!room) room = std::make_shared<AsyncSignal>(executor);
        state_->push_waiters.push_back(room);
      }
      if (!co_await room->wait()) {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->push_waiters, room);
        co_return false;
      }
    }
  }

 private:
  std::shared_ptr<queue_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<queue_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Closes the queue for its senders and drops what it holds.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
      state_->consumer.reset();
      state_->wake_senders();
    }
    state_.reset();
  }

  // Every push and the disconnection notify `signal` from now on.
  void set_consumer(std::shared_ptr<AsyncSignal> signal) {
    std::lock_guard lock(state_->mutex);
    state_->consumer = std::move(signal);
    if (!state_->items.empty() || state_->senders == 0) state_->consumer->notify();
  }

  std::optional<T> try_pop() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  // True once every sender is gone and nothing is left to take.
  bool disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->disconnected();
  }

  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Blocks the calling thread for the next item; none when disconnected.
  std::optional<T> pop_wait() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    return take_locked();
  }

  // As pop_wait, for at most `limit`. `timed_out` tells a time-out from a disconnection.
  std::optional<T> pop_wait_for(std::chrono::steady_clock::duration limit, bool& timed_out) {
    timed_out = false;
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    if (!state_->readable.wait_for(
            lock, limit, [&] { return !state_->items.empty() || state_->senders == 0; })) {
      timed_out = true;
      return std::nullopt;
    }
    return take_locked();
  }

  // Awaits the next item; none when disconnected or cancelled. Uses the consumer signal, made
  // on the task's executor when none was set.
  boost::asio::awaitable<std::optional<T>> async_pop() {
    if (!state_) co_return std::nullopt;
    const auto executor = co_await boost::asio::this_coro::executor;
    std::shared_ptr<AsyncSignal> signal;
    {
      std::lock_guard lock(state_->mutex);
      signal = state_->consumer;
    }
    if (!signal) {
      signal = std::make_shared<AsyncSignal>(executor);
      set_consumer(signal);
    }
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->items.empty() || state_->senders == 0) co_return take_locked();
      }
      if (!co_await signal->wait()) co_return std::nullopt;
    }
  }

 private:
  std::optional<T> take_locked() {
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(state_->items.front()));
    state_->items.pop_front();
    if (state_->capacity != 0) state_->wake_senders();
    return item;
  }

  std::shared_ptr<queue_detail::State<T>> state_;
};

// A new queue; `capacity` 0 makes it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue(std::size_t capacity = 0) {
  auto state = std::make_shared<queue_detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zk::client
