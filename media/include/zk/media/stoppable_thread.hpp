// The handle of a media thread that ends when asked: releasing the handle sets the stop flag and
// waits for the thread. The sound output and the host sound thread are released this way.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "zk/base/thread_name.hpp"

namespace zk::media {

class StoppableThread {
 public:
  // Runs `body` on a new thread named `name`; the body looks at the flag now and then and
  // returns once it is set.
  StoppableThread(std::string name, std::function<void(const std::atomic<bool>& stop)> body);
  StoppableThread(StoppableThread&&) noexcept = default;
  StoppableThread& operator=(StoppableThread&&) noexcept;
  StoppableThread(const StoppableThread&) = delete;
  StoppableThread& operator=(const StoppableThread&) = delete;
  // Sets the flag, then waits for the thread without a time limit. A body that ended early,
  // however it ended, is joined the same way and nothing is reported.
  ~StoppableThread();

  const std::string& name() const { return name_; }

 private:
  void release();

  std::string name_;
  std::shared_ptr<std::atomic<bool>> stop_;
  base::NamedThread thread_;
};

}  // namespace zk::media
