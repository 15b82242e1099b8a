// The queues between the program's tasks and threads: first in, first out, any number of senders
// and one receiver. A queue may be unbounded, or bounded by the items it holds, by what they cost
// together (their bytes), or both. Plain threads block on a queue and tasks await it, on either
// end, and neither side is left waiting when the other goes away:
// - when the receiver is gone, sends fail ("closed"), what waits is dropped and blocked senders
//   wake;
// - when every sender is gone and the items are taken, receiving ends ("disconnected").
// A receiver may share one notifier among several queues, so that a task serving all of them
// waits once and takes from each what it serves.
#pragma once

#include <chrono>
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

#include "zk/base/notifier.hpp"

namespace zk::base {

struct QueueLimits {
  // None: any number of items.
  std::optional<std::size_t> items;
  // What the items waiting may cost together; one item always fits an empty queue.
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
};

enum class TryPush { Sent, Full, Closed };

namespace queue_detail {

template <class T>
struct State {
  explicit State(QueueLimits l) : limits(l) {}

  bool bounded() const {
    return limits.items.has_value() || limits.bytes != std::numeric_limits<std::size_t>::max();
  }
  bool has_room(std::size_t more) const {
    if (items.empty()) return true;
    if (limits.items && items.size() >= *limits.items) return false;
    return cost <= limits.bytes && more <= limits.bytes - cost;
  }
  bool ready() const { return !items.empty() || senders == 0; }

  // Under the lock. Answers the notifier to tell, once the lock is let go.
  std::shared_ptr<Notifier> append(T&& value, std::size_t value_cost) {
    items.emplace_back(std::move(value), value_cost);
    cost += value_cost;
    readable.notify_one();
    return wake;
  }
  // Under the lock: blocked senders are told there may be room, or no receiver any more. The
  // waiting tasks' notifiers are handed out to be told once the lock is let go.
  std::vector<std::shared_ptr<Notifier>> release_senders() {
    writable.notify_all();
    return std::exchange(room_waiters, {});
  }

  std::mutex mutex;
  std::deque<std::pair<T, std::size_t>> items;
  std::size_t cost = 0;
  const QueueLimits limits;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::condition_variable readable;
  std::condition_variable writable;
  // The receiver's: told of every item queued and of the last sender leaving.
  std::shared_ptr<Notifier> wake;
  // Tasks waiting for room, each on a notifier of its own.
  std::vector<std::shared_ptr<Notifier>> room_waiters;
};

inline void tell(const std::shared_ptr<Notifier>& notifier) {
  if (notifier) notifier->notify();
}

inline void tell_all(const std::vector<std::shared_ptr<Notifier>>& notifiers) {
  for (const auto& notifier : notifiers)
    notifier->notify();
}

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
    std::shared_ptr<Notifier> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->readable.notify_all();
        wake = state_->wake;
      }
    }
    queue_detail::tell(wake);
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

  // True once the receiver is gone (or this sender is empty).
  bool closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  // The items waiting now; a producer that must not outrun its consumer looks here.
  std::size_t queued() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Appends at once, whatever the limits. False when the queue is closed; the item is dropped.
  bool push(T item, std::size_t cost = 0) const {
    if (!state_) return false;
    std::shared_ptr<Notifier> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      wake = state_->append(std::move(item), cost);
    }
    queue_detail::tell(wake);
    return true;
  }

  // Appends unless the queue is full or closed; the item is dropped then.
  TryPush try_push(T item, std::size_t cost = 0) const {
    if (!state_) return TryPush::Closed;
    std::shared_ptr<Notifier> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return TryPush::Closed;
      if (!state_->has_room(cost)) return TryPush::Full;
      wake = state_->append(std::move(item), cost);
    }
    queue_detail::tell(wake);
    return TryPush::Sent;
  }

  // Blocks the calling thread while the queue is full. False when it closes.
  bool push_wait(T item, std::size_t cost = 0) const {
    if (!state_) return false;
    std::shared_ptr<Notifier> wake;
    {
      std::unique_lock lock(state_->mutex);
      state_->writable.wait(lock,
                            [&] { return !state_->receiver_alive || state_->has_room(cost); });
      if (!state_->receiver_alive) return false;
      wake = state_->append(std::move(item), cost);
    }
    queue_detail::tell(wake);
    return true;
  }

  // Waits in the calling task while the queue is full, without blocking its thread. False when
  // the queue closes or the wait is cancelled; the item is dropped then.
  boost::asio::awaitable<bool> async_push(T item, std::size_t cost = 0) const {
    if (!state_) co_return false;
    auto room = std::make_shared<Notifier>();
    for (;;) {
      bool queued = false;
      std::shared_ptr<Notifier> wake;
      {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->room_waiters, room);
        if (!state_->receiver_alive) co_return false;
        if (state_->has_room(cost)) {
          wake = state_->append(std::move(item), cost);
          queued = true;
        } else {
          state_->room_waiters.push_back(room);
        }
      }
      if (queued) {
        queue_detail::tell(wake);
        co_return true;
      }
      if (!co_await room->wait()) {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->room_waiters, room);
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
    std::deque<std::pair<T, std::size_t>> dropped;
    std::vector<std::shared_ptr<Notifier>> waiters;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
      state_->cost = 0;
      state_->wake.reset();
      waiters = state_->release_senders();
    }
    queue_detail::tell_all(waiters);
    state_.reset();
  }

  // `notifier` is told of every item queued from now on and of the last sender leaving; at once
  // when something is already there to see. Several queues may share one.
  void set_notifier(std::shared_ptr<Notifier> notifier) {
    bool ready = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->wake = notifier;
      ready = state_->ready();
    }
    if (ready) notifier->notify();
  }

  std::optional<T> try_pop() {
    if (!state_) return std::nullopt;
    std::vector<std::shared_ptr<Notifier>> waiters;
    std::optional<T> item;
    {
      std::lock_guard lock(state_->mutex);
      item = take_locked(waiters);
    }
    queue_detail::tell_all(waiters);
    return item;
  }

  // True once every sender is gone and nothing is left to take.
  bool disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->items.empty();
  }

  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

  // Blocks the calling thread for the next item; none when disconnected.
  std::optional<T> pop_wait() {
    if (!state_) return std::nullopt;
    std::vector<std::shared_ptr<Notifier>> waiters;
    std::optional<T> item;
    {
      std::unique_lock lock(state_->mutex);
      state_->readable.wait(lock, [&] { return state_->ready(); });
      item = take_locked(waiters);
    }
    queue_detail::tell_all(waiters);
    return item;
  }

  // As pop_wait, for at most `limit`; none when nothing came in time or the queue is
  // disconnected (disconnected() tells which).
  std::optional<T> pop_wait_for(std::chrono::nanoseconds limit) {
    if (!state_) return std::nullopt;
    std::vector<std::shared_ptr<Notifier>> waiters;
    std::optional<T> item;
    {
      std::unique_lock lock(state_->mutex);
      state_->readable.wait_for(lock, limit, [&] { return state_->ready(); });
      item = take_locked(waiters);
    }
    queue_detail::tell_all(waiters);
    return item;
  }

  // Awaits the next item; none when disconnected or cancelled. Waits on the queue's notifier,
  // made here when none was set.
  boost::asio::awaitable<std::optional<T>> async_pop() {
    if (!state_) co_return std::nullopt;
    auto wake = notifier();
    for (;;) {
      if (auto item = try_pop()) co_return item;
      if (disconnected()) co_return std::nullopt;
      if (!co_await wake->wait()) co_return std::nullopt;
    }
  }

  // Ends once an item waits or every sender is gone, taking nothing, so that a task can wait
  // for this queue and others at once; a cancelled wait ends early.
  boost::asio::awaitable<void> wait_ready() {
    if (!state_) co_return;
    auto wake = notifier();
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (state_->ready()) co_return;
      }
      if (!co_await wake->wait()) co_return;
    }
  }

 private:
  std::shared_ptr<Notifier> notifier() {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->wake) return state_->wake;
    }
    auto made = std::make_shared<Notifier>();
    set_notifier(made);
    return made;
  }

  std::optional<T> take_locked(std::vector<std::shared_ptr<Notifier>>& waiters) {
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(state_->items.front().first));
    state_->cost -= state_->items.front().second;
    state_->items.pop_front();
    if (state_->bounded()) waiters = state_->release_senders();
    return item;
  }

  std::shared_ptr<queue_detail::State<T>> state_;
};

// A new queue within `limits` (unbounded by default); `wake`, when given, is the receiver's
// notifier from the start.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue(QueueLimits limits = {},
                                             std::shared_ptr<Notifier> wake = nullptr) {
  auto state = std::make_shared<queue_detail::State<T>>(limits);
  state->wake = std::move(wake);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A new queue of at most `items` items; 0 makes it unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue(std::size_t items) {
  QueueLimits limits;
  if (items != 0) limits.items = items;
  return make_queue<T>(limits);
}

}  // namespace zk::base
