#include "zk/client/stop_notice.hpp"

#include <boost/asio/this_coro.hpp>

namespace zk::client {

namespace asio = boost::asio;

void StopNotice::notify() {
  std::vector<std::shared_ptr<base::Notifier>> listeners;
  {
    std::lock_guard lock(mutex_);
    notified_.store(true);
    listeners = listeners_;
  }
  for (const auto& signal : listeners)
    signal->notify();
}

void StopNotice::listen(std::shared_ptr<base::Notifier> signal) {
  std::lock_guard lock(mutex_);
  if (notified_.load()) signal->notify();
  listeners_.push_back(std::move(signal));
}

asio::awaitable<bool> StopNotice::wait() {
  auto signal = std::make_shared<base::Notifier>();
  listen(signal);
  bool woken = true;
  while (!notified() && woken)
    woken = co_await signal->wait();
  std::lock_guard lock(mutex_);
  std::erase(listeners_, signal);
  co_return notified();
}

}  // namespace zk::client
