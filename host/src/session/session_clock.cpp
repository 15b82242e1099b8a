#include "zorvik/host/session/session_clock.hpp"

#include <algorithm>
#include <thread>

namespace zorvik::host::session {

namespace {

class SteadyThreadClock final : public ThreadClock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  void block_until(Instant deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

std::shared_ptr<ThreadClock> steady_thread_clock() {
  static const std::shared_ptr<ThreadClock> clock = std::make_shared<SteadyThreadClock>();
  return clock;
}

Instant ManualSessionClock::now() const {
  return tasks_.now();
}

boost::asio::awaitable<void> ManualSessionClock::sleep_until(Instant deadline) {
  return tasks_.sleep_until(deadline);
}

void ManualSessionClock::block_until(Instant deadline) {
  std::unique_lock lock(mutex_);
  if (tasks_.now() >= deadline) return;
  Blocked me{deadline};
  blocked_.push_back(&me);
  changed_.notify_all();
  changed_.wait(lock, [&] { return me.released; });
}

void ManualSessionClock::advance(Duration duration) {
  {
    // Under the lock, so that a thread between its check and its wait cannot miss the advance,
    // and so that the threads it releases no longer count as blocked once it returns.
    std::lock_guard lock(mutex_);
    tasks_.advance(duration);
    const Instant now = tasks_.now();
    std::erase_if(blocked_, [&](Blocked* b) {
      if (b->deadline > now) return false;
      b->released = true;
      return true;
    });
  }
  changed_.notify_all();
}

void ManualSessionClock::advance_to_next_deadline() {
  Duration step{};
  {
    std::lock_guard lock(mutex_);
    if (blocked_.empty()) return;
    Instant next = blocked_.front()->deadline;
    for (const Blocked* b : blocked_)
      next = std::min(next, b->deadline);
    step = next - tasks_.now();
  }
  advance(step);
}

std::size_t ManualSessionClock::blocked() const {
  std::lock_guard lock(mutex_);
  return blocked_.size();
}

bool ManualSessionClock::wait_for_blocked(std::size_t count,
                                          std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return blocked_.size() >= count; });
}

}  // namespace zorvik::host::session
