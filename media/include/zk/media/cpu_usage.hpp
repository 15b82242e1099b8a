// This computer's processor use, measured by a watcher thread ("zorvik-cpu") that runs only
// while somebody asks: it measures once a second and ends 10 s after the last question.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zk/media/system_info.hpp"

namespace zk::media {

// The clock the watcher sleeps on; tests drive their own.
class CpuClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~CpuClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

struct CpuWatchOptions {
  CpuClock* clock = nullptr;  // null: the steady clock; must outlive every watcher thread
  // One reading of the processor counters. Unset: procfs stat.
  std::function<std::optional<CpuTimes>()> sample;
  // Starts `body` on a thread of its own named `name`, never joined; false when it cannot.
  // Unset: a detached thread.
  std::function<bool(std::string name, std::function<void()> body)> start_thread;
};

class CpuWatch {
 public:
  explicit CpuWatch(CpuWatchOptions options = {});
  ~CpuWatch();
  CpuWatch(const CpuWatch&) = delete;
  CpuWatch& operator=(const CpuWatch&) = delete;

  // Never waits: the latest measurement in 0..100, nothing before the first one. Each call
  // counts as a question; without a watcher it starts one.
  std::optional<float> usage_percent();

  // Shared with the watcher thread, which may outlive this record.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The process's own watcher.
std::optional<float> cpu_usage_percent();

}  // namespace zk::media
