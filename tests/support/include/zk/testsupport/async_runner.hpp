// Runs coroutines of the tests on a small thread pool with a bounded wait, and gives loopback
// TCP carrier pairs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "zk/net/carrier.hpp"

namespace zk::testsupport {

namespace asio = boost::asio;

inline constexpr std::chrono::seconds kTestLimit{120};

class AsyncRunner {
 public:
  explicit AsyncRunner(int threads = 2) : guard_(asio::make_work_guard(context_)) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this] { context_.run(); });
  }
  ~AsyncRunner() {
    guard_.reset();
    context_.stop();
    for (auto& t : threads_)
      t.join();
  }

  asio::any_io_executor executor() { return context_.get_executor(); }

  // Starts `task` now; the handle's get() waits for it, at most kTestLimit.
  template <class T>
  class Handle {
   public:
    T get() {
      if (done_.wait_for(kTestLimit) != std::future_status::ready) {
        std::fprintf(stderr, "a test task did not finish in time\n");
        std::abort();
      }
      done_.get();
      return std::move(**value_);
    }

   private:
    friend class AsyncRunner;
    std::shared_ptr<std::optional<T>> value_ = std::make_shared<std::optional<T>>();
    std::future<void> done_;
  };

  template <class T>
  Handle<T> start(asio::awaitable<T> task) {
    Handle<T> handle;
    auto value = handle.value_;
    handle.done_ = asio::co_spawn(
        context_,
        [value, t = std::move(task)]() mutable -> asio::awaitable<void> {
          value->emplace(co_await std::move(t));
        },
        asio::use_future);
    return handle;
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return start(std::move(task)).get();
  }

  // Two ends of one loopback TCP connection as raw sockets.
  std::pair<asio::ip::tcp::socket, asio::ip::tcp::socket> socket_pair() {
    using asio::ip::tcp;
    tcp::acceptor acceptor(context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client(context_);
    client.connect(acceptor.local_endpoint());
    tcp::socket server = acceptor.accept();
    return {std::move(client), std::move(server)};
  }

  // Two direct carriers joined by loopback TCP.
  std::pair<net::Carrier, net::Carrier> tcp_carrier_pair() {
    auto [a, b] = socket_pair();
    return {net::Carrier::direct(std::move(a)), net::Carrier::direct(std::move(b))};
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace zk::testsupport
