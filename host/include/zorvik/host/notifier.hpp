// A wake-up for one waiting task. A notification given while nobody waits is kept for the next
// wait, so a session told to end before it started waiting still ends.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zorvik::host {

class Notifier {
 public:
  Notifier();
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Wakes the task that waits, or keeps one wake-up for the next wait. Never blocks.
  void notify_one();
  // Ends at the next notification (or at once for a kept one); a cancelled wait ends early.
  boost::asio::awaitable<void> wait();
  // Takes a kept wake-up without waiting; answers whether there was one.
  bool try_wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::host
