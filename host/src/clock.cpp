#include "zorvik/host/clock.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/notifier.hpp"

namespace zorvik::host {

namespace asio = boost::asio;

asio::awaitable<void> Clock::sleep_for(Duration duration) {
  co_await sleep_until(now() + duration);
}

namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep_until(Instant deadline) override {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(deadline);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)ec;
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

struct ManualClock::Sleeper {
  Instant deadline;
  zk::base::Notifier wake;
};

// Any fixed origin will do; a late one keeps "now - 60 s" from wrapping below the epoch.
ManualClock::ManualClock() : now_(Instant{} + std::chrono::hours(24 * 365)) {}
ManualClock::~ManualClock() = default;

Instant ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

asio::awaitable<void> ManualClock::sleep_until(Instant deadline) {
  auto sleeper = std::make_shared<Sleeper>();
  sleeper->deadline = deadline;
  {
    std::lock_guard lock(mutex_);
    if (deadline <= now_) co_return;
    sleepers_.push_back(sleeper);
    ++begun_;
  }
  changed_.notify_all();
  co_await sleeper->wake.wait();
  {
    // Still listed only when the wait was cancelled.
    std::lock_guard lock(mutex_);
    std::erase(sleepers_, sleeper);
  }
  changed_.notify_all();
}

void ManualClock::advance(Duration duration) {
  {
    std::lock_guard lock(mutex_);
    now_ += duration;
    std::erase_if(sleepers_, [&](const std::shared_ptr<Sleeper>& s) {
      if (s->deadline > now_) return false;
      s->wake.notify();
      return true;
    });
  }
  changed_.notify_all();
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return sleepers_.size() >= count; });
}

std::size_t ManualClock::sleeps_begun() const {
  std::lock_guard lock(mutex_);
  return begun_;
}

bool ManualClock::wait_for_sleeps_begun(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return begun_ >= count; });
}

bool ManualClock::wait_for_deadline(Instant deadline, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return std::ranges::any_of(sleepers_, [&](const auto& s) { return s->deadline == deadline; });
  });
}

}  // namespace zorvik::host
