// The clock a host session's threads read and sleep on. The session task sleeps on the host's
// clock; the capture and encode threads block on this one. Tests hand both roles one driven
// clock, so that a session's seconds pass in an instant and its threads keep step with its task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "zk/media/capture_backend.hpp"
#include "zorvik/host/clock.hpp"

namespace zorvik::host::session {

class ThreadClock {
 public:
  virtual ~ThreadClock() = default;
  virtual Instant now() const = 0;
  // Blocks the calling thread until the clock reads `deadline` or later.
  virtual void block_until(Instant deadline) = 0;

  void block_for(Duration duration) { block_until(now() + duration); }
};

// The system's monotonic clock.
std::shared_ptr<ThreadClock> steady_thread_clock();

// A host clock and a thread clock in one, standing still until it is advanced. Threads that
// block on it and tasks that sleep on it wake as the advance reaches their deadlines.
class ManualSessionClock final : public Clock, public ThreadClock {
 public:
  Instant now() const override;
  boost::asio::awaitable<void> sleep_until(Instant deadline) override;
  void block_until(Instant deadline) override;

  // Threads whose deadline the advance reaches count as running again when it returns.
  void advance(Duration duration);
  // Advances to the earliest deadline a thread is blocked on; nothing when none is.
  void advance_to_next_deadline();

  // Threads blocked on the clock now.
  std::size_t blocked() const;
  // Waits (in real time, at most `limit`) until at least `count` threads are blocked on the
  // clock; answers whether they are.
  bool wait_for_blocked(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The host clock's sleepers, as ManualClock counts them.
  std::size_t sleepers() const { return tasks_.sleepers(); }
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return tasks_.wait_for_sleepers(count, limit);
  }
  bool wait_for_deadline(Instant deadline,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return tasks_.wait_for_deadline(deadline, limit);
  }

 private:
  struct Blocked {
    Instant deadline;
    bool released = false;
  };
  ManualClock tasks_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Blocked*> blocked_;
};

// Capture's waits on a thread clock.
class CaptureClockOn final : public zk::media::CaptureClock {
 public:
  explicit CaptureClockOn(std::shared_ptr<ThreadClock> clock) : clock_(std::move(clock)) {}
  std::chrono::steady_clock::time_point now() override { return clock_->now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (duration > std::chrono::nanoseconds::zero())
      clock_->block_for(std::chrono::duration_cast<Duration>(duration));
  }

 private:
  std::shared_ptr<ThreadClock> clock_;
};

}  // namespace zorvik::host::session
