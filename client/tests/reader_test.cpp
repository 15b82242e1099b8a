// The reader on an in-memory channel: what reaches the session loop, and when it stops.
#include <gtest/gtest.h>

#include <variant>

#include "session_fixture.hpp"
#include "zk/client/reader_writer.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/memory_channel.hpp"

namespace zk::client {
namespace {

using namespace testing;
using proto::HostToController;
namespace tc = proto::to_controller;
using testsupport::AsyncRunner;

asio::awaitable<std::monostate> run_reader(net::SecureReceiver receiver,
                                           base::Sender<ReaderItem> items) {
  co_await client_reader_task(std::move(receiver), std::move(items));
  co_return std::monostate{};
}

asio::awaitable<bool> send_all(net::SecureSender& sender,
                               std::vector<std::vector<std::uint8_t>> messages) {
  for (const auto& bytes : messages) {
    if (!co_await sender.send_bytes(bytes)) co_return false;
  }
  co_return true;
}

TEST(Reader, AMessageThisVersionDoesNotKnowIsSkippedAndTheChannelsEndComesLast) {
  AsyncRunner runner;
  testsupport::LogCapture log;
  auto [controller, host] = testsupport::memory_channel_pair(runner.executor());
  auto [items_tx, items_rx] = base::make_queue<ReaderItem>(kReaderQueue);
  auto reader = runner.start(run_reader(std::move(controller.receiver), std::move(items_tx)));
  // A tag beyond the last this version knows, then a chat line.
  const std::vector<std::uint8_t> unknown{0x1D, 0x01, 0x02};
  ASSERT_TRUE(runner.run(
      send_all(host.sender, {unknown, proto::encode(HostToController{tc::Chat{"still here"}})})));
  auto first = items_rx.pop_wait();
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<HostToController>(*first));
  EXPECT_EQ(std::get<HostToController>(*first), HostToController{tc::Chat{"still here"}});
  EXPECT_EQ(log.matching("ignoring a message this version does not understand (3 bytes): ").size(),
            1u);

  // The host goes: its end is the reader's last item.
  runner.run([](net::SecureChannel gone) -> asio::awaitable<std::monostate> {
    co_await gone.sender.shutdown();
    co_return std::monostate{};
  }(std::move(host)));
  auto last = items_rx.pop_wait();
  ASSERT_TRUE(last);
  EXPECT_TRUE(std::holds_alternative<Error>(*last));
  reader.get();
  EXPECT_FALSE(items_rx.pop_wait().has_value());
}

TEST(Reader, EndsQuietlyOnceTheLoopHasLetGoOfItsQueue) {
  AsyncRunner runner;
  auto [controller, host] = testsupport::memory_channel_pair(runner.executor());
  auto [items_tx, items_rx] = base::make_queue<ReaderItem>(kReaderQueue);
  auto reader = runner.start(run_reader(std::move(controller.receiver), std::move(items_tx)));
  items_rx.close();
  ASSERT_TRUE(runner.run(
      send_all(host.sender, {proto::encode(HostToController{tc::Notice{"nobody reads this"}})})));
  // The reader returns with the channel still open.
  reader.get();
}

}  // namespace
}  // namespace zk::client
