#include "zorvik/host/stop_signal.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "zk/base/notifier.hpp"

namespace zorvik::host {

namespace detail {

struct StopWaker {
  zk::base::Notifier notifier;
};

struct StopState {
  std::mutex mutex;
  bool value = false;
  // Counts changes of the value, so a receiver knows whether it has seen the latest one.
  std::uint64_t version = 0;
  bool sender_alive = true;
  std::vector<std::shared_ptr<StopWaker>> wakers;

  void wake_all() {
    for (auto& w : wakers)
      w->notifier.notify();
  }
};

}  // namespace detail

StopReceiver::StopReceiver(std::shared_ptr<detail::StopState> state)
    : state_(std::move(state)), waker_(std::make_shared<detail::StopWaker>()) {
  std::lock_guard lock(state_->mutex);
  seen_ = state_->version;
  state_->wakers.push_back(waker_);
}

StopReceiver::StopReceiver(const StopReceiver& other)
    : state_(other.state_), waker_(std::make_shared<detail::StopWaker>()), seen_(other.seen_) {
  std::lock_guard lock(state_->mutex);
  state_->wakers.push_back(waker_);
}

StopReceiver::StopReceiver(StopReceiver&& other) noexcept = default;

StopReceiver& StopReceiver::operator=(StopReceiver&& other) noexcept {
  StopReceiver moved(std::move(other));
  std::swap(state_, moved.state_);
  std::swap(waker_, moved.waker_);
  std::swap(seen_, moved.seen_);
  return *this;
}

StopReceiver::~StopReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  std::erase(state_->wakers, waker_);
}

bool StopReceiver::is_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}

bool StopReceiver::sender_alive() const {
  std::lock_guard lock(state_->mutex);
  return state_->sender_alive;
}

boost::asio::awaitable<bool> StopReceiver::changed() {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->version != seen_) {
        seen_ = state_->version;
        co_return true;
      }
      if (!state_->sender_alive) co_return false;
    }
    co_await waker_->notifier.wait();
    // A wake-up may be left over from a change already seen: only a cancellation ends the wait.
    auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return false;
  }
}

StopSignal::StopSignal() : state_(std::make_shared<detail::StopState>()) {}
StopSignal::StopSignal(StopSignal&&) noexcept = default;
StopSignal& StopSignal::operator=(StopSignal&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}
StopSignal::~StopSignal() {
  drop();
}

void StopSignal::drop() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->sender_alive = false;
  state_->wake_all();
  state_.reset();
}

StopReceiver StopSignal::subscribe() const {
  return StopReceiver(state_);
}

void StopSignal::set(bool stop) {
  std::lock_guard lock(state_->mutex);
  state_->value = stop;
  ++state_->version;
  state_->wake_all();
}

bool StopSignal::is_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}

std::size_t StopSignal::receiver_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->wakers.size();
}

}  // namespace zorvik::host
