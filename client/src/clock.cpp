#include "zk/client/clock.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/notifier.hpp"

namespace zk::client {

namespace asio = boost::asio;

namespace {

template <class Unit>
std::uint64_t since_epoch(std::chrono::system_clock::time_point wall) {
  const auto count = std::chrono::duration_cast<Unit>(wall.time_since_epoch()).count();
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  asio::awaitable<bool> sleep_until(time_point deadline) const override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }
};

}  // namespace

std::uint64_t Clock::unix_ms() const {
  return since_epoch<std::chrono::milliseconds>(wall_now());
}

std::uint64_t Clock::unix_seconds() const {
  return since_epoch<std::chrono::seconds>(wall_now());
}

std::shared_ptr<const Clock> system_clock() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

ManualClock::ManualClock()
    : now_(std::chrono::hours(1000)),
      wall_(std::chrono::system_clock::time_point(std::chrono::seconds(1'717'243'200))) {}

ManualClock::~ManualClock() = default;

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::chrono::system_clock::time_point ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

asio::awaitable<bool> ManualClock::sleep_until(time_point deadline) const {
  auto signal = std::make_shared<base::Notifier>();
  {
    std::lock_guard lock(mutex_);
    if (now_ >= deadline) co_return true;
    sleepers_.push_back({deadline, signal});
  }
  const bool woken = co_await signal->wait();
  std::lock_guard lock(mutex_);
  std::erase_if(sleepers_, [&](const Sleeper& s) { return s.signal == signal; });
  co_return woken;
}

void ManualClock::advance(duration step) {
  std::vector<std::shared_ptr<base::Notifier>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += step;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    for (const Sleeper& s : sleepers_) {
      if (s.deadline <= now_) due.push_back(s.signal);
    }
  }
  for (const auto& signal : due)
    signal->notify();
}

void ManualClock::set_wall(std::chrono::system_clock::time_point wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

std::vector<Clock::duration> ManualClock::waits() const {
  std::lock_guard lock(mutex_);
  std::vector<duration> out;
  for (const Sleeper& s : sleepers_)
    out.push_back(s.deadline - now_);
  return out;
}

}  // namespace zk::client
