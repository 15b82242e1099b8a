#include "zk/client/stop_notice.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace zk::client {
namespace {

namespace asio = boost::asio;

// Runs every handler that is ready, and what they make ready, on this thread.
void drain(asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) {
  }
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
