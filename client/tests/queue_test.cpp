#include "zk/client/queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "zk/client/stop_notice.hpp"

namespace zk::client {
namespace {

namespace asio = boost::asio;

// Runs every handler that is ready, and what they make ready, on this thread.
void drain(asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) {
  }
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

  auto [tx2, rx2] = make_queue<int>();
  rx2.close();
  EXPECT_TRUE(tx2.closed());
  EXPECT_FALSE(tx2.push(2));
}

TEST(Queue, BoundedQueueRefusesWhenFullAndWakesABlockedSenderWhenClosed) {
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

TEST(Queue, TasksWaitForItemsAndForRoom) {
  asio::io_context io;
  auto [tx, rx] = make_queue<int>(1);
  EXPECT_EQ(tx.try_push(1), TryPush::Sent);
  auto pushed = asio::co_spawn(io, tx.async_push(2), asio::use_future);
  auto popped = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto item = co_await rx.async_pop())
          got.push_back(*item);
        co_return got;
      },
      asio::use_future);
  drain(io);
  EXPECT_TRUE(pushed.get());
  tx.reset();
  drain(io);
  ASSERT_EQ(popped.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(popped.get(), (std::vector<int>{1, 2}));
}

TEST(StopNotice, AStopGivenBeforeTheWaitIsKept) {
  asio::io_context io;
  StopNotice stop;
  stop.notify();
  auto waited = asio::co_spawn(io, stop.wait(), asio::use_future);
  drain(io);
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(waited.get());
}

}  // namespace
}  // namespace zk::client
