// The monotonic clock every time-out and pause of the host reads. Tasks sleep on it instead of on
// a timer of their own, so that tests drive the minutes the rules speak of in an instant.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace zorvik::host {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Ends once the clock reads `deadline` or later, or early when the awaiting operation is
  // cancelled (as the losing side of a race is).
  virtual boost::asio::awaitable<void> sleep_until(Instant deadline) = 0;

  boost::asio::awaitable<void> sleep_for(Duration duration);
};

// The system's monotonic clock, shared by the whole process.
std::shared_ptr<Clock> steady_clock();

// A clock that stands still until it is advanced; sleepers whose deadline the advance reaches
// wake up on their own executors.
class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;

  Instant now() const override;
  boost::asio::awaitable<void> sleep_until(Instant deadline) override;

  void advance(Duration duration);
  // How many sleeps are waiting now.
  std::size_t sleepers() const;
  // Blocks the calling thread until at least `count` sleeps wait, for at most `limit` of real
  // time; answers whether they do.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The same for a sleep that ends exactly at `deadline`.
  bool wait_for_deadline(Instant deadline,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // How many sleeps have begun so far: a task that wakes and goes back to sleep counts once more,
  // so a test sees that a task handled something even when its deadline stays the same.
  std::size_t sleeps_begun() const;
  bool wait_for_sleeps_begun(std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  struct Sleeper;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Instant now_;
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
  std::size_t begun_ = 0;
};

}  // namespace zorvik::host
