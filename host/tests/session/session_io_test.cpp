// The session's writer and its strict order (messages, then video, then bulk), the task that
// streams a fetched file, and a controller that floods the host without reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "../../../net/tests/async_runner.hpp"
#include "../../../net/tests/transport_pair.hpp"
#include "session_harness.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/memory_carrier.hpp"
#include "zk/testsupport/on_strand.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/session/session_io.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

asio::awaitable<int> fetching(std::uint32_t id, std::string path, FrameSender bulk,
                              asio::any_io_executor blocking) {
  co_await send_file_task(id, std::move(path), std::move(bulk), std::move(blocking));
  co_return 0;
}

// On a strand of its own, as in a session.
asio::awaitable<int> writing(zk::net::SecureSender sender, WriterQueues queues) {
  auto task = session_writer(std::move(sender), std::move(queues));
  co_await zk::testsupport::on_strand(std::move(task));
  co_return 0;
}

// Collects what a bulk queue receives until every sender is gone.
asio::awaitable<std::vector<HostToController>> drain(FrameReceiver& rx,
                                                     std::shared_ptr<zk::base::Notifier> wake) {
  std::vector<HostToController> out;
  for (;;) {
    while (auto m = rx.try_pop())
      out.push_back(std::move(*m));
    if (rx.disconnected()) co_return out;
    co_await wake->wait();
  }
}

std::vector<HostToController> fetch(zk::net::testing::AsyncRunner& runner, asio::thread_pool& pool,
                                    const std::string& path) {
  auto wake = std::make_shared<zk::base::Notifier>();
  auto [tx, rx] = zk::base::make_queue<HostToController>(kBulkQueueLimits, wake);
  auto task = runner.start(fetching(7, path, std::move(tx), pool.get_executor()));
  auto got = runner.run(drain(rx, wake));
  task.get();
  return got;
}

void write_file(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i)
    out.put(static_cast<char>(i * 7));
}

TEST(SendFileTask, SendsTheAnnouncedSizeInPiecesAndEndsTheTransfer) {
  zk::testsupport::TempDir dir;
  zk::net::testing::AsyncRunner runner{2};
  asio::thread_pool pool{2};
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65537}}) {
    const auto path = dir.path() / fmt::format("file-{}.bin", size);
    write_file(path, size);
    const auto got = fetch(runner, pool, path.string());
    ASSERT_GE(got.size(), 2u) << size;
    EXPECT_EQ(std::get<tc::FetchStart>(got.front()),
              (tc::FetchStart{7, path.filename().string(), size}));
    std::vector<std::size_t> pieces;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i + 1 < got.size(); ++i) {
      const auto& chunk = std::get<tc::FetchChunk>(got[i]);
      EXPECT_EQ(chunk.id, 7u);
      pieces.push_back(chunk.data.size());
      bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
    }
    const std::vector<std::size_t> expected_pieces = size == 0 ? std::vector<std::size_t>{}
                                                     : size == 65536
                                                         ? std::vector<std::size_t>{65536}
                                                         : std::vector<std::size_t>{65536, 1};
    EXPECT_EQ(pieces, expected_pieces) << size;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(i * 7)) << i;
    EXPECT_EQ(std::get<tc::TransferDone>(got.back()), (tc::TransferDone{7, std::nullopt}));
  }
}

TEST(SendFileTask, RefusesWhatIsNoRegularFileWithOneAnswer) {
  zk::testsupport::TempDir dir;
  const auto fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  zk::net::testing::AsyncRunner runner{2};
  asio::thread_pool pool{2};
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {(dir.path() / "missing").string(), "No such file or directory"},
      {dir.path().string(), "not a regular file"},
      {fifo.string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    const auto got = fetch(runner, pool, c.path);
    ASSERT_EQ(got.size(), 1u) << c.path;
    const auto& done = std::get<tc::TransferDone>(got[0]);
    EXPECT_EQ(done.id, 7u);
    EXPECT_EQ(done.error.value_or("(none)"), c.error) << c.path;
  }
}

struct ChannelPair {
  zk::net::SecureChannel host;
  zk::net::SecureChannel controller;
};

ChannelPair channel_pair(zk::net::testing::AsyncRunner& runner, std::size_t frames) {
  auto [host_carrier, controller_carrier] =
      zk::testsupport::memory_carrier_pair(runner.executor(), frames);
  auto [initiator, responder] = zk::net::testing::transport_pair();
  return {zk::net::SecureChannel::create(std::move(host_carrier), std::move(responder)),
          zk::net::SecureChannel::create(std::move(controller_carrier), std::move(initiator))};
}

asio::awaitable<std::vector<HostToController>> read_messages(zk::net::SecureReceiver& rx,
                                                             std::size_t count) {
  std::vector<HostToController> out;
  while (out.size() < count) {
    auto bytes = co_await rx.recv_bytes();
    if (!bytes) {
      co_return out;
    }
    auto m = zk::proto::decode_host_to_controller(*bytes);
    if (!m) {
      co_return out;
    }
    out.push_back(std::move(*m));
  }
  co_return out;
}

tc::VideoFrame frame(std::uint64_t n) {
  return tc::VideoFrame{0, 64, 48, n, n == 1, std::vector<std::uint8_t>(100, 1)};
}

// A few turns of the runner, so that completions already posted have run.
asio::awaitable<int> let_handlers_run() {
  for (int i = 0; i < 4; ++i)
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return 0;
}

char kind(const HostToController& m) {
  if (is<tc::Pong>(m)) return 'm';
  if (is<tc::VideoFrame>(m)) return 'v';
  return 'b';
}

TEST(SessionWriter, MessagesGoBeforeWaitingFramesAndFramesBeforeAFetchFillingTheBulkQueue) {
  zk::testsupport::TempDir dir;
  const auto path = dir.path() / "big.bin";
  write_file(path, 20 * 65536);
  zk::net::testing::AsyncRunner runner{3};
  asio::thread_pool pool{2};
  auto channels = channel_pair(runner, 4);

  auto writer_wake = std::make_shared<zk::base::Notifier>();
  auto [messages, messages_rx] = zk::base::make_queue<HostToController>();
  auto [video, video_rx] = zk::base::make_queue<HostToController>(kVideoQueueLimits, writer_wake);
  auto [bulk, bulk_rx] = zk::base::make_queue<HostToController>(kBulkQueueLimits, writer_wake);
  std::optional<MessageSender> messages_tx(std::move(messages));
  std::optional<FrameSender> video_tx(std::move(video));
  std::optional<FrameSender> bulk_tx(std::move(bulk));
  // The fetch fills the bulk queue and waits; two frames wait; then a message is queued.
  auto fetch_task = runner.start(fetching(3, path.string(), *bulk_tx, pool.get_executor()));
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (bulk_rx.size() < 8 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  ASSERT_EQ(bulk_rx.size(), 8u);
  ASSERT_TRUE(video_tx->push(frame(1)));
  ASSERT_TRUE(video_tx->push(frame(2)));
  ASSERT_TRUE(queue_for_session(*messages_tx, tc::Pong{1}));

  WriterQueues queues{std::move(messages_rx), std::move(video_rx), std::move(bulk_rx), writer_wake,
                      nullptr, {}};
  auto writer = runner.start(writing(std::move(channels.host.sender), std::move(queues)));
  auto first = runner.run(read_messages(channels.controller.receiver, 4));
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(std::string({kind(first[0]), kind(first[1]), kind(first[2]), kind(first[3])}), "mvvb");
  EXPECT_TRUE(is<tc::FetchStart>(first[3]));

  // A frame and a message arrive while the fetch goes on: whichever the writer takes first,
  // the other follows at once, and no bulk item passes either; at most what was already on its
  // way to the carrier goes before them.
  ASSERT_TRUE(video_tx->push(frame(3)));
  ASSERT_TRUE(queue_for_session(*messages_tx, tc::Pong{2}));
  auto rest = runner.run(read_messages(channels.controller.receiver, 10));
  std::string order;
  for (const auto& m : rest)
    order += kind(m);
  const auto first_other = order.find_first_not_of('b');
  ASSERT_NE(first_other, std::string::npos) << order;
  const std::string pair = order.substr(first_other, 2);
  EXPECT_TRUE(pair == "mv" || pair == "vm") << order;
  EXPECT_LE(first_other, 3u) << order;

  // Everything else of the fetch follows, its end last.
  const std::size_t total = 1 + 20 + 1 + 3 + 2;
  auto tail = runner.run(read_messages(channels.controller.receiver, total - 4 - 10));
  ASSERT_EQ(tail.size(), total - 14);
  for (const auto& m : tail)
    order += kind(m);
  EXPECT_EQ(order.find_first_not_of('b', first_other + 2), std::string::npos) << order;
  EXPECT_EQ(std::get<tc::TransferDone>(tail.back()), (tc::TransferDone{3, std::nullopt}));

  // With every sender gone the writer ends.
  fetch_task.get();
  bulk_tx.reset();
  video_tx.reset();
  messages_tx.reset();
  writer.get();
  // The carrier's last completions run before its channels go.
  runner.run(let_handlers_run());
}

TEST(SessionFlood, AControllerThatSendsWithoutReadingIsHeldBackAndLosesNothing) {
  HarnessOptions options;
  options.read = false;
  options.carrier_frames = 16;
  SessionHarness h(options);
  h.start();
  // The controller sends echo requests as fast as the host takes them, reading nothing.
  std::mutex mutex;
  std::condition_variable progressed;
  std::uint64_t sent = 0;
  constexpr std::uint64_t kPings = 3000;
  std::thread flood([&] {
    for (std::uint64_t n = 1; n <= kPings; ++n) {
      h.send(th::Ping{n});
      std::lock_guard lock(mutex);
      sent = n;
      progressed.notify_all();
    }
  });
  // What the host holds for a controller that does not read: the answers waiting for the
  // writer, the requests waiting for the session, and what both carriers hold.
  const std::uint64_t bound = kMessageBacklog + kIncomingQueueLimits.items.value() + 2 * 16 + 64;
  {
    std::unique_lock lock(mutex);
    EXPECT_FALSE(progressed.wait_for(lock, 1s, [&] { return sent > bound; }))
        << "the host took " << sent << " requests it could not answer";
  }

  // Reading again, every request is answered, in order.
  h.start_reading();
  flood.join();
  ASSERT_TRUE(h.inbox.wait_count(is<tc::Pong>, kPings));
  std::uint64_t expected = 1;
  for (const auto& m : h.inbox.all()) {
    if (const auto* p = std::get_if<tc::Pong>(&m)) {
      EXPECT_EQ(p->value, expected++);
    }
  }
}

}  // namespace
}  // namespace zorvik::host::session::testing
