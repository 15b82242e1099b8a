// The clock a controller session's time rules read: its time-outs, ticks and rate limits. The
// program runs on the system's clocks; tests drive a ManualClock instead, so that no test waits
// out a 45-second rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace zk::base {
class Notifier;
}  // namespace zk::base

namespace zk::client {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic time.
  virtual time_point now() const = 0;
  // Wall-clock time.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Completes once `now()` has reached `deadline`: true then, false when cancelled first.
  virtual boost::asio::awaitable<bool> sleep_until(time_point deadline) const = 0;

  // Milliseconds since the Unix epoch; 0 before it.
  std::uint64_t unix_ms() const;
  // Whole seconds since the Unix epoch; 0 before it.
  std::uint64_t unix_seconds() const;
};

// The steady and the system clock, with Asio timers.
std::shared_ptr<const Clock> system_clock();

// Time that moves only when a test says so. Wall time starts at a fixed instant in 2024.
class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;

  time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  boost::asio::awaitable<bool> sleep_until(time_point deadline) const override;

  // Moves both clocks forward and wakes the sleepers that are due.
  void advance(duration step);
  // Sets the wall clock alone, e.g. before the Unix epoch.
  void set_wall(std::chrono::system_clock::time_point wall);
  // How far off each waiting sleeper's deadline is, for tests that must know a task has
  // reached its wait.
  std::vector<duration> waits() const;

 private:
  struct Sleeper {
    time_point deadline;
    std::shared_ptr<base::Notifier> signal;
  };
  mutable std::mutex mutex_;
  time_point now_;
  std::chrono::system_clock::time_point wall_;
  mutable std::vector<Sleeper> sleepers_;
};

}  // namespace zk::client
