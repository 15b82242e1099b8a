// A wake-up for one waiting task that any thread may give. A notification given while nobody
// waits is kept for the next wait, and several given before it count as one, so a task told to
// end before it started waiting still ends.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zk::base {

class Notifier {
 public:
  Notifier();
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Wakes the task that waits, or keeps one wake-up for the next wait. Thread-safe; never
  // blocks.
  void notify();
  // Takes the wake-up, waiting for one: true then. A cancelled wait ends early with false and
  // leaves a wake-up that comes meanwhile for the next wait. The waiting task resumes on its own
  // executor.
  boost::asio::awaitable<bool> wait();
  // Takes a kept wake-up without waiting; answers whether there was one.
  bool try_wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::base
