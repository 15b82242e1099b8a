// A task awaited on a strand of its own: the caller's cancellation reaches it, and a cancellation
// that meets the task's own end leaves nothing behind to emit on.
#include "zk/net/await_on.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

namespace zk::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using Strand = asio::strand<asio::any_io_executor>;

// Set once wait_an_hour runs, so that a cancellation is emitted only at a task that waits.
std::atomic<bool> waiting_an_hour{false};

asio::awaitable<bool> wait_an_hour() {
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  waiting_an_hour = true;
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return ec == asio::error::operation_aborted;
}

asio::awaitable<int> done_at_once() {
  co_return 7;
}

// Awaits `task` on `other`, from a caller on `own` whose cancellation `signal` controls.
template <class T>
std::future<T> start(const Strand& own, const Strand& other, asio::cancellation_signal& signal,
                     asio::awaitable<T> (*task)()) {
  return asio::co_spawn(
      own, [other, task]() -> asio::awaitable<T> { co_return co_await await_on(other, task()); },
      asio::bind_cancellation_slot(signal.slot(), asio::use_future));
}

TEST(AwaitOn, TheCallersCancellationReachesTheTask) {
  asio::thread_pool pool(2);
  Strand own = asio::make_strand(pool.get_executor());
  Strand other = asio::make_strand(pool.get_executor());
  asio::cancellation_signal signal;
  auto aborted = start(own, other, signal, &wait_an_hour);
  // Emitted on the caller's strand, as the caller's parent would, once the task waits.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!waiting_an_hour && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(waiting_an_hour);
  asio::post(own, [&] { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(aborted.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(aborted.get());
  pool.join();
}

TEST(AwaitOn, ACancellationAsTheTaskEndsIsHarmless) {
  asio::thread_pool pool(3);
  for (int round = 0; round < 2000; ++round) {
    Strand own = asio::make_strand(pool.get_executor());
    Strand other = asio::make_strand(pool.get_executor());
    asio::cancellation_signal signal;
    auto result = start(own, other, signal, &done_at_once);
    asio::post(own, [&] { signal.emit(asio::cancellation_type::terminal); });
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), 7);
    // Nothing may still hold the signal of this round once the next begins.
    std::promise<void> drained;
    asio::post(own, [&] { asio::post(other, [&] { drained.set_value(); }); });
    drained.get_future().wait();
  }
  pool.join();
}

}  // namespace
}  // namespace zk::net
