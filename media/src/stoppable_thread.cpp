#include "zk/media/stoppable_thread.hpp"

#include <pthread.h>

namespace zk::media {

namespace {

// The kernel keeps 15 characters of a thread name; the whole name stays with the handle.
constexpr std::size_t kKernelNameLength = 15;

}  // namespace

StoppableThread::StoppableThread(std::string name,
                                 std::function<void(const std::atomic<bool>& stop)> body)
    : name_(std::move(name)), stop_(std::make_shared<std::atomic<bool>>(false)) {
  thread_ = std::thread(
      [stop = stop_, body = std::move(body), kernel_name = name_.substr(0, kKernelNameLength)] {
        pthread_setname_np(pthread_self(), kernel_name.c_str());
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
