// Runs a task on a strand of its own, as the program runs its tasks: on a runner with several
// threads, the two sides of a race inside it must never finish on two threads at once.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "zk/net/await_on.hpp"

namespace zk::testsupport {

template <class T>
boost::asio::awaitable<T> on_strand(boost::asio::awaitable<T> task) {
  auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  co_return co_await net::await_on(strand, std::move(task));
}

}  // namespace zk::testsupport
