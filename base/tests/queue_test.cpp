// The queue family's ends (closed, disconnected), its bounds by items and by bytes, a thread and
// a task on one queue, and one notifier shared by the receiver of several queues; the notifier
// itself.
#include "zk/base/queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "zk/base/notifier.hpp"

namespace zk::base {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Runs every handler that is ready, and what they make ready, on this thread.
void drain(asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) {
  }
}

// Everything the queue gives a task until it is disconnected.
asio::awaitable<std::vector<int>> collect(Receiver<int>& rx) {
  std::vector<int> got;
  while (auto item = co_await rx.async_pop())
    got.push_back(*item);
  co_return got;
}

template <class T>
bool ready(const std::future<T>& f) {
  return f.wait_for(0s) == std::future_status::ready;
}

TEST(Queue, SendersSeeTheReceiverGoAndTheReceiverSeesTheLastSenderGo) {
  auto [tx, rx] = make_queue<int>();
  EXPECT_TRUE(tx.push(1));
  Sender<int> copy = tx;
  tx.reset();
  EXPECT_FALSE(rx.disconnected());
  copy.reset();
  // Items queued before the last sender went are still taken.
  EXPECT_FALSE(rx.disconnected());
  EXPECT_EQ(rx.pop_wait(), 1);
  EXPECT_TRUE(rx.disconnected());
  EXPECT_EQ(rx.pop_wait(), std::nullopt);

  // A receiver gone drops what waits and refuses what comes.
  auto [tx2, rx2] = make_queue<std::string>();
  EXPECT_TRUE(tx2.push("dropped"));
  EXPECT_EQ(tx2.queued(), 1u);
  rx2.close();
  EXPECT_TRUE(tx2.closed());
  EXPECT_EQ(tx2.queued(), 0u);
  EXPECT_FALSE(tx2.push("lost"));
  EXPECT_EQ(tx2.try_push("lost"), TryPush::Closed);
  EXPECT_FALSE(tx2.push_wait("lost"));

  // Empty ends are closed and disconnected.
  EXPECT_TRUE(Sender<int>().closed());
  EXPECT_FALSE(Sender<int>().push(1));
  EXPECT_TRUE(Receiver<int>().disconnected());
}

TEST(Queue, ABoundedQueueRefusesWhenFullAndWakesABlockedSenderWhenClosed) {
  auto [tx, rx] = make_queue<int>(2);
  EXPECT_EQ(tx.try_push(1), TryPush::Sent);
  EXPECT_EQ(tx.try_push(2), TryPush::Sent);
  EXPECT_EQ(tx.try_push(3), TryPush::Full);
  std::promise<bool> result;
  std::thread blocked([&, sender = tx] { result.set_value(sender.push_wait(4)); });
  EXPECT_EQ(rx.pop_wait(), 1);
  EXPECT_TRUE(result.get_future().get());
  EXPECT_EQ(rx.size(), 2u);
  blocked.join();

  std::promise<bool> closed;
  std::thread waits([&, sender = tx] { closed.set_value(sender.push_wait(5)); });
  rx.close();
  EXPECT_FALSE(closed.get_future().get());
  waits.join();
}

TEST(Queue, TheByteBoundLetsOneItemIntoAnEmptyQueueAndPushIgnoresTheLimits) {
  auto [tx, rx] = make_queue<std::string>(QueueLimits{.items = std::nullopt, .bytes = 10});
  // Larger than the bound, but the queue is empty: it goes.
  EXPECT_EQ(tx.try_push("big", 25), TryPush::Sent);
  EXPECT_EQ(tx.try_push("small", 1), TryPush::Full);
  EXPECT_EQ(rx.try_pop(), "big");
  EXPECT_EQ(tx.try_push("a", 6), TryPush::Sent);
  EXPECT_EQ(tx.try_push("b", 4), TryPush::Sent);
  EXPECT_EQ(tx.try_push("c", 1), TryPush::Full);
  // Whatever the limits, push queues at once: what must go (a farewell, an answer) goes.
  EXPECT_TRUE(tx.push("d", 100));
  EXPECT_EQ(rx.size(), 3u);
  EXPECT_EQ(rx.try_pop(), "a");
  EXPECT_EQ(rx.try_pop(), "b");
  EXPECT_EQ(tx.try_push("e", 1), TryPush::Full) << "d still costs 100";
  EXPECT_EQ(rx.try_pop(), "d");
  EXPECT_EQ(tx.try_push("e", 1), TryPush::Sent);

  // Both bounds at once: whichever is reached first.
  auto [both_tx, both_rx] = make_queue<int>(QueueLimits{.items = 2, .bytes = 100});
  EXPECT_EQ(both_tx.try_push(1, 1), TryPush::Sent);
  EXPECT_EQ(both_tx.try_push(2, 1), TryPush::Sent);
  EXPECT_EQ(both_tx.try_push(3, 1), TryPush::Full);
  EXPECT_EQ(both_rx.try_pop(), 1);
  EXPECT_EQ(both_tx.try_push(4, 100), TryPush::Full);
}

TEST(Queue, TasksWaitForItemsAndForRoom) {
  asio::io_context io;
  auto [tx, rx] = make_queue<int>(1);
  EXPECT_EQ(tx.try_push(1), TryPush::Sent);
  auto pushed = asio::co_spawn(io, tx.async_push(2), asio::use_future);
  auto popped = asio::co_spawn(io, collect(rx), asio::use_future);
  drain(io);
  EXPECT_TRUE(pushed.get());
  tx.reset();
  drain(io);
  ASSERT_TRUE(ready(popped));
  EXPECT_EQ(popped.get(), (std::vector<int>{1, 2}));
}

TEST(Queue, ATaskWaitingForRoomEndsWhenTheReceiverGoesOrTheWaitIsCancelled) {
  asio::io_context io;
  auto [tx, rx] = make_queue<int>(QueueLimits{.items = std::nullopt, .bytes = 4});
  ASSERT_EQ(tx.try_push(1, 4), TryPush::Sent);
  auto given_up = asio::co_spawn(
      io,
      [&, sender = tx]() -> asio::awaitable<std::size_t> {
        asio::steady_timer soon(co_await asio::this_coro::executor, 1ms);
        auto r = co_await (sender.async_push(2, 1) || soon.async_wait(asio::use_awaitable));
        co_return r.index();
      },
      asio::use_future);
  auto refused = asio::co_spawn(io, tx.async_push(3, 1), asio::use_future);
  while (!ready(given_up))
    io.run_one_for(10ms);
  EXPECT_EQ(given_up.get(), 1u) << "the timer won: the push waited for room";
  rx.close();
  drain(io);
  ASSERT_TRUE(ready(refused));
  EXPECT_FALSE(refused.get());
}

// One queue, a thread and a task on each end: the byte bound holds them all back in turn and
// nothing is lost or taken twice.
TEST(Queue, AThreadAndATaskShareOneQueueOnEitherEnd) {
  constexpr int kEach = 2000;
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto [tx, rx] = make_queue<int>(QueueLimits{.items = 8, .bytes = 64});
  std::thread producer([sender = tx] {
    for (int i = 0; i < kEach; ++i)
      ASSERT_TRUE(sender.push_wait(i, 8));
  });
  auto task = asio::co_spawn(
      io,
      [sender = std::move(tx)]() -> asio::awaitable<bool> {
        for (int i = kEach; i < 2 * kEach; ++i)
          if (!co_await sender.async_push(i, 8)) co_return false;
        co_return true;
      },
      asio::use_future);
  // A thread takes half, a task the rest.
  std::vector<int> by_thread;
  std::thread consumer([&] {
    while (by_thread.size() < kEach) {
      if (auto item = rx.pop_wait_for(10ms)) by_thread.push_back(*item);
    }
  });
  consumer.join();
  auto rest = asio::co_spawn(io, collect(rx), asio::use_future);
  producer.join();
  EXPECT_TRUE(task.get());
  std::vector<int> all = rest.get();
  all.insert(all.end(), by_thread.begin(), by_thread.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 2u * kEach);
  for (int i = 0; i < 2 * kEach; ++i)
    ASSERT_EQ(all[i], i);
  work.reset();
  runner.join();
}

TEST(Queue, AWaitForATimeTellsATimeOutFromTheEnd) {
  auto [tx, rx] = make_queue<int>();
  EXPECT_EQ(rx.pop_wait_for(1ms), std::nullopt);
  EXPECT_FALSE(rx.disconnected());
  tx.push(7);
  EXPECT_EQ(rx.pop_wait_for(1s), 7);
  std::thread leaves([sender = std::move(tx)]() mutable {
    std::this_thread::sleep_for(5ms);
    sender.reset();
  });
  EXPECT_EQ(rx.pop_wait_for(10s), std::nullopt);
  EXPECT_TRUE(rx.disconnected());
  leaves.join();
}

// The session's consumer waits on one notifier for several queues and takes from each what it
// serves; the last sender of any of them leaving wakes it too.
TEST(Queue, OneNotifierServesTheReceiverOfSeveralQueues) {
  asio::io_context io;
  auto wake = std::make_shared<Notifier>();
  auto [numbers_tx, numbers_rx] = make_queue<int>(QueueLimits{}, wake);
  auto [words_tx, words_rx] = make_queue<std::string>();
  words_rx.set_notifier(wake);
  std::vector<std::string> seen;
  bool ended = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          bool took = false;
          while (auto n = numbers_rx.try_pop()) {
            seen.push_back(std::to_string(*n));
            took = true;
          }
          while (auto w = words_rx.try_pop()) {
            seen.push_back(*w);
            took = true;
          }
          if (numbers_rx.disconnected() && words_rx.disconnected()) break;
          if (!took) co_await wake->wait();
        }
        ended = true;
      },
      asio::detached);
  drain(io);
  EXPECT_TRUE(seen.empty());
  words_tx.push("one");
  numbers_tx.push(2);
  drain(io);
  EXPECT_EQ(seen, (std::vector<std::string>{"2", "one"}));
  numbers_tx.reset();
  drain(io);
  EXPECT_FALSE(ended);
  words_tx.push("three");
  words_tx.reset();
  drain(io);
  EXPECT_EQ(seen.back(), "three");
  EXPECT_TRUE(ended);
}

TEST(Queue, WaitReadyTakesNothingAndEndsOnAnItemOrTheLastSender) {
  asio::io_context io;
  auto [tx, rx] = make_queue<int>();
  int woke = 0;
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await rx.wait_ready();
    ++woke;
  };
  asio::co_spawn(io, waiter(), asio::detached);
  drain(io);
  EXPECT_EQ(woke, 0);
  tx.push(1);
  drain(io);
  EXPECT_EQ(woke, 1);
  EXPECT_EQ(rx.size(), 1u);
  EXPECT_EQ(rx.try_pop(), 1);
  asio::co_spawn(io, waiter(), asio::detached);
  drain(io);
  EXPECT_EQ(woke, 1);
  tx.reset();
  drain(io);
  EXPECT_EQ(woke, 2);
}

TEST(Notifier, AWakeUpGivenEarlyIsKeptOnce) {
  asio::io_context io;
  Notifier notifier;
  int woke = 0;
  auto waiter = [&]() -> asio::awaitable<void> {
    if (co_await notifier.wait()) ++woke;
  };
  notifier.notify();
  notifier.notify();
  asio::co_spawn(io, waiter(), asio::detached);
  asio::co_spawn(io, waiter(), asio::detached);
  drain(io);
  EXPECT_EQ(woke, 1);
  notifier.notify();
  drain(io);
  EXPECT_EQ(woke, 2);
  EXPECT_FALSE(notifier.try_wait());
  notifier.notify();
  EXPECT_TRUE(notifier.try_wait());
}

TEST(Notifier, ACancelledWaitAnswersFalseAndLeavesTheNextWakeUp) {
  asio::io_context io;
  Notifier notifier;
  std::optional<bool> woken;
  std::optional<std::size_t> winner;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer soon(co_await asio::this_coro::executor, 1ms);
        auto r = co_await ([&]() -> asio::awaitable<void> { woken = co_await notifier.wait(); }() ||
                                        soon.async_wait(asio::use_awaitable));
        winner = r.index();
      },
      asio::detached);
  while (!winner)
    io.run_one_for(10ms);
  EXPECT_EQ(*winner, 1u);
  EXPECT_EQ(woken, false);
  notifier.notify();
  EXPECT_TRUE(notifier.try_wait());
}

// Any thread may give the wake-up; the task resumes on its own executor.
TEST(Notifier, AWakeUpFromAnotherThreadResumesTheTask) {
  asio::io_context io;
  auto notifier = std::make_shared<Notifier>();
  auto waited = asio::co_spawn(io, notifier->wait(), asio::use_future);
  std::thread runner([&] { io.run(); });
  std::thread([notifier] { notifier->notify(); }).join();
  EXPECT_TRUE(waited.get());
  runner.join();
}

}  // namespace
}  // namespace zk::base
