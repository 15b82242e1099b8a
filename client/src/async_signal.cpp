#include "zk/client/async_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zk::client {

namespace asio = boost::asio;

// A channel of one slot holds the permit: a full slot means a wake is waiting to be taken.
struct AsyncSignal::Impl {
  explicit Impl(asio::any_io_executor executor) : permit(std::move(executor), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> permit;
};

AsyncSignal::AsyncSignal(asio::any_io_executor executor)
    : impl_(std::make_unique<Impl>(std::move(executor))) {}

AsyncSignal::~AsyncSignal() = default;

void AsyncSignal::notify() {
  impl_->permit.try_send(boost::system::error_code{});
}

asio::awaitable<bool> AsyncSignal::wait() {
  auto [ec] = co_await impl_->permit.async_receive(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

}  // namespace zk::client
