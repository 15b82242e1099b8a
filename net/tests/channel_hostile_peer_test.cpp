// A secure channel against a peer that holds the keys and abuses the framing: memory stays
// bounded whatever run of chunks it sends, and streaming at full speed does not starve the other
// work of the runtime.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "async_runner.hpp"
#include "handshake_test_peers.hpp"
#include "transport_pair.hpp"
#include "zk/net/noise_handshake.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/testsupport/heap_usage.hpp"

namespace zk::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::AsyncRunner;
using testing::transport_pair;
using Bytes = std::vector<std::uint8_t>;

// Direct frames of encrypted chunks, many to one write, as a peer sending at full speed would.
class ChunkStream {
 public:
  explicit ChunkStream(TransportState& t) : t_(t) {}

  // Appends `count` frames of the chunk whose plaintext is `plaintext`.
  const Bytes& frames(const Bytes& plaintext, std::size_t count) {
    out_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = out_.size();
      const std::size_t length = plaintext.size() + kNoiseTagLen;
      out_.resize(at + 4 + length);
      out_[at] = static_cast<std::uint8_t>(length >> 24);
      out_[at + 1] = static_cast<std::uint8_t>(length >> 16);
      out_[at + 2] = static_cast<std::uint8_t>(length >> 8);
      out_[at + 3] = static_cast<std::uint8_t>(length);
      std::copy(plaintext.begin(), plaintext.end(), out_.begin() + static_cast<long>(at + 4));
      EXPECT_TRUE(t_.encrypt_in_place(std::span(out_).subspan(at + 4, length)));
    }
    return out_;
  }

 private:
  TransportState& t_;
  Bytes out_;
};

asio::awaitable<Result<Bytes>> recv(SecureReceiver& r) {
  co_return co_await r.recv_bytes();
}

TEST(ChannelHostilePeer, EmptyMoreChunksCostBoundedMemoryAndEndTheMessage) {
  AsyncRunner runner;
  auto [raw, receiving] = runner.socket_pair();
  auto [ti, tr] = transport_pair();
  SecureChannel channel =
      SecureChannel::create(Carrier::direct(std::move(receiving)), std::move(tr));
  channel.receiver.set_message_limit(proto::kHostReceiveLimit);

  const std::size_t before = testsupport::live_heap_bytes();
  std::atomic<std::size_t> most{before};
  std::thread peer([&, socket = std::move(raw)]() mutable {
    socket.non_blocking(false);
    ChunkStream stream(ti);
    auto sample = [&] { most = std::max(most.load(), testsupport::live_heap_bytes()); };
    constexpr std::size_t kBatch = 10'000;
    boost::system::error_code ec;
    for (std::size_t sent = 0; sent < 3'000'000 && !ec; sent += kBatch) {
      asio::write(socket, asio::buffer(stream.frames({1}, kBatch)), ec);
      sample();
    }
    // Then chunks of one byte each, until the receiver gives up and closes.
    while (!ec) {
      asio::write(socket, asio::buffer(stream.frames({1, 0x55}, kBatch)), ec);
      sample();
    }
  });
  auto got = runner.run(recv(channel.receiver));
  { auto closing = std::move(channel); }
  peer.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().short_text(), "message too large");
  // The joined message holds under a MiB of data; the empty chunks are counted, never kept.
  EXPECT_LT(most.load() - before, std::size_t{6} * 1024 * 1024);
}

// Count of this process's open descriptors.
std::size_t open_descriptors() {
  std::size_t n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  while (::readdir(d) != nullptr)
    ++n;
  ::closedir(d);
  return n;
}

TEST(ChannelHostilePeer, DirectCarrierUsesTheSocketsOneDescriptor) {
  AsyncRunner runner;
  auto [a, b] = runner.socket_pair();
  const std::size_t before = open_descriptors();
  Carrier carrier = Carrier::direct(std::move(a));
  EXPECT_EQ(open_descriptors(), before);
  // Both halves work on it, and dropping both closes it.
  Carrier other = Carrier::direct(std::move(b));
  ASSERT_TRUE(runner.run(Carrier::write_frame(*carrier.writer, Bytes{1, 2, 3})));
  auto frame = runner.run(Carrier::read_frame(*other.reader));
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (Bytes{1, 2, 3}));
  carrier = Carrier();
  EXPECT_EQ(open_descriptors(), before - 1);
  auto end = runner.run(Carrier::read_frame(*other.reader));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().short_text(), "connection closed");
}

asio::awaitable<bool> keep_receiving(SecureReceiver& r) {
  for (;;) {
    auto message = co_await r.recv_bytes();
    if (!message) co_return true;
  }
}

asio::awaitable<bool> accept_one(tcp::acceptor& acceptor, secure::HostHandshakeConfig config) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  // The hello goes out first; what follows does not matter here.
  auto peer = co_await secure::accept(Carrier::direct(std::move(socket)), std::move(config));
  co_return peer.has_value();
}

TEST(ChannelHostilePeer, StreamingPeerDoesNotHoldBackAnotherConnection) {
  // One thread, so that a reader that never waits would keep everything else from running.
  AsyncRunner runner(1);
  auto [raw, receiving] = runner.socket_pair();
  auto [ti, tr] = transport_pair();
  SecureChannel channel =
      SecureChannel::create(Carrier::direct(std::move(receiving)), std::move(tr));
  std::atomic<bool> stop{false};
  std::atomic<int> batches{0};
  std::thread streamer([&, socket = std::move(raw)]() mutable {
    socket.non_blocking(false);
    ChunkStream stream(ti);
    boost::system::error_code ec;
    // Empty chunks that all announce more: one endless message.
    while (!stop && !ec) {
      asio::write(socket, asio::buffer(stream.frames({1}, 20'000)), ec);
      ++batches;
    }
  });
  auto reading = runner.start(keep_receiving(channel.receiver));
  // The honest peer knocks once the stream is in full flow.
  while (batches < 5)
    std::this_thread::yield();
  auto config = testing::password_host();

  tcp::acceptor acceptor(runner.executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  auto accepting = runner.start(accept_one(acceptor, std::move(config)));
  asio::io_context client_context;
  tcp::socket honest(client_context);
  honest.connect(acceptor.local_endpoint());
  const auto knocked = std::chrono::steady_clock::now();
  std::array<std::uint8_t, 4> header{};
  boost::system::error_code ec;
  asio::read(honest, asio::buffer(header), ec);
  const auto waited = std::chrono::steady_clock::now() - knocked;
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_LT(waited, std::chrono::seconds(1));

  stop = true;
  honest.close();
  // The streamer's end closes its socket, which ends the reading.
  streamer.join();
  reading.get();
  accepting.get();
}

}  // namespace
}  // namespace zk::net
