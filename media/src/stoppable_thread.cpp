#include "zk/media/stoppable_thread.hpp"

#include "zk/base/thread_name.hpp"

namespace zk::media {

StoppableThread::StoppableThread(std::string name,
                                 std::function<void(const std::atomic<bool>& stop)> body)
    : name_(std::move(name)), stop_(std::make_shared<std::atomic<bool>>(false)) {
  // The kernel keeps 15 bytes of the name; the program's own record keeps all of it, for log and
  // panic lines.
  thread_ = base::spawn_named(name_, [stop = stop_, body = std::move(body)] {
    try {
      body(*stop);
    } catch (...) {
      // The thread's own failure ends only the thread; its release reports nothing.
    }
  });
}

StoppableThread& StoppableThread::operator=(StoppableThread&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::move(other.name_);
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

StoppableThread::~StoppableThread() {
  release();
}

void StoppableThread::release() {
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace zk::media
