// The window's word that a session is to end. Once given it stays given, so a stop that comes
// while the session is busy is seen at its next wait.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/notifier.hpp"

namespace zk::client {

class StopNotice {
 public:
  // Thread-safe.
  void notify();
  bool notified() const { return notified_.load(); }
  // `signal` is notified by the stop from now on (at once when it was already given).
  void listen(std::shared_ptr<base::Notifier> signal);
  // Completes once the stop is given; false when the wait was cancelled first.
  boost::asio::awaitable<bool> wait();

 private:
  std::atomic<bool> notified_{false};
  std::mutex mutex_;
  std::vector<std::shared_ptr<base::Notifier>> listeners_;
};

}  // namespace zk::client
