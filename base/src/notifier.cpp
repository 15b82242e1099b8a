#include "zk/base/notifier.hpp"

#include <mutex>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zk::base {

namespace asio = boost::asio;

namespace {
using Nudge = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
}  // namespace

// The wake-up itself is the permit, kept under the mutex. A waiting task also gets a nudge
// through a channel of its own executor, made for that one wait and owned by the waiting frame,
// so that a runtime shutting down takes pending waits with it.
struct Notifier::Impl {
  std::mutex mutex;
  bool permit = false;
  std::weak_ptr<Nudge> waiter;
};

Notifier::Notifier() : impl_(std::make_unique<Impl>()) {}
Notifier::~Notifier() = default;

void Notifier::notify() {
  std::shared_ptr<Nudge> nudge;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->permit = true;
    nudge = impl_->waiter.lock();
    impl_->waiter.reset();
  }
  if (nudge) (void)nudge->try_send(boost::system::error_code{});
}

asio::awaitable<bool> Notifier::wait() {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto nudge = std::make_shared<Nudge>(executor, 1);
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->permit) {
        impl_->permit = false;
        co_return true;
      }
      impl_->waiter = nudge;
    }
    auto [ec] = co_await nudge->async_receive(asio::as_tuple(asio::use_awaitable));
    auto cancellation = co_await asio::this_coro::cancellation_state;
    const bool cancelled = ec || cancellation.cancelled() != asio::cancellation_type::none;
    std::lock_guard lock(impl_->mutex);
    if (impl_->waiter.lock() == nudge) impl_->waiter.reset();
    if (cancelled) co_return false;
    if (impl_->permit) {
      impl_->permit = false;
      co_return true;
    }
  }
}

bool Notifier::try_wait() {
  std::lock_guard lock(impl_->mutex);
  return std::exchange(impl_->permit, false);
}

}  // namespace zk::base
