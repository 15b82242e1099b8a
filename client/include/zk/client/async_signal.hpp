// A wake-up for one waiting task that any thread may give: it keeps one permit, so a wake given
// before the wait is not lost, and several wakes before the wait count as one.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zk::client {

class AsyncSignal {
 public:
  // Waiters resume on `executor`.
  explicit AsyncSignal(boost::asio::any_io_executor executor);
  AsyncSignal(const AsyncSignal&) = delete;
  AsyncSignal& operator=(const AsyncSignal&) = delete;
  ~AsyncSignal();

  // Thread-safe; never blocks.
  void notify();

  // Takes the permit, waiting for one. False when the wait was cancelled.
  boost::asio::awaitable<bool> wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::client
