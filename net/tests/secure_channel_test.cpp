#include "zk/net/secure_channel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "async_runner.hpp"
#include "transport_pair.hpp"
#include "zk/net/noise_handshake.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zk::net {
namespace {

using testing::AsyncRunner;
using testing::transport_pair;
namespace asio = boost::asio;
using Bytes = std::vector<std::uint8_t>;

std::pair<SecureChannel, SecureChannel> channel_pair(std::pair<Carrier, Carrier> carriers) {
  auto [ti, tr] = transport_pair();
  return {SecureChannel::create(std::move(carriers.first), std::move(ti)),
          SecureChannel::create(std::move(carriers.second), std::move(tr))};
}

Bytes pattern(std::size_t size, int seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return out;
}

asio::awaitable<Status> send(SecureSender& s, Bytes message) {
  co_return co_await s.send_bytes(message);
}

asio::awaitable<Result<Bytes>> recv(SecureReceiver& r) {
  co_return co_await r.recv_bytes();
}

TEST(SecureChannel, MessagesArriveWholeInBothDirectionsAtOnce) {
  AsyncRunner runner(4);
  auto [a, b] = channel_pair(runner.tcp_carrier_pair());
  for (std::size_t size : {std::size_t{0}, std::size_t{65000}, std::size_t{65001},
                           std::size_t{130000}, std::size_t{5000000}}) {
    SCOPED_TRACE(size);
    const Bytes ab = pattern(size, 1);
    const Bytes ba = pattern(size, 2);
    auto b_gets = runner.start(recv(b.receiver));
    auto a_gets = runner.start(recv(a.receiver));
    auto a_sends = runner.start(send(a.sender, ab));
    auto b_sends = runner.start(send(b.sender, ba));
    EXPECT_TRUE(a_sends.get());
    EXPECT_TRUE(b_sends.get());
    auto got_b = b_gets.get();
    auto got_a = a_gets.get();
    ASSERT_TRUE(got_b) << got_b.error().chained_text();
    ASSERT_TRUE(got_a) << got_a.error().chained_text();
    EXPECT_TRUE(*got_b == ab);
    EXPECT_TRUE(*got_a == ba);
  }
}

TEST(SecureChannel, ChunkingOnTheWire) {
  // What each message costs in frames, and how long they are.
  struct Case {
    std::size_t size;
    std::vector<std::size_t> frames;
  };
  const Case cases[] = {
      {0, {17}},
      {65000, {65017}},
      {65001, {65017, 18}},
      {130000, {65017, 65017}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    AsyncRunner runner;
    auto [sender_side, raw] = testsupport::memory_carrier_pair(runner.executor());
    auto [ti, tr] = transport_pair();
    SecureChannel channel = SecureChannel::create(std::move(sender_side), std::move(ti));
    ASSERT_TRUE(runner.run(send(channel.sender, pattern(c.size, 3))));
    Bytes joined;
    for (std::size_t k = 0; k < c.frames.size(); ++k) {
      auto frame = runner.run(Carrier::read_frame(*raw.reader));
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->size(), c.frames[k]);
      auto plain = tr.decrypt(*frame);
      ASSERT_TRUE(plain);
      EXPECT_EQ((*plain)[0], k + 1 == c.frames.size() ? 0 : 1);
      joined.insert(joined.end(), plain->begin() + 1, plain->end());
    }
    EXPECT_EQ(joined, pattern(c.size, 3));
  }
}

TEST(SecureChannel, TwoSendsArriveInOrder) {
  AsyncRunner runner;
  auto [a, b] = channel_pair(testsupport::memory_carrier_pair(runner.executor()));
  ASSERT_TRUE(runner.run(send(a.sender, pattern(200000, 4))));
  ASSERT_TRUE(runner.run(send(a.sender, pattern(10, 5))));
  EXPECT_EQ(*runner.run(recv(b.receiver)), pattern(200000, 4));
  EXPECT_EQ(*runner.run(recv(b.receiver)), pattern(10, 5));
}

// Frames made by hand with the sender's transport state.
TEST(SecureChannel, BadFramesEndTheReceive) {
  struct Case {
    const char* name;
    std::function<Bytes(TransportState&)> frame;
    std::string error;
  };
  const Case cases[] = {
      {"one bad byte",
       [](TransportState& t) {
         Bytes f = *t.encrypt(Bytes{0, 1, 2});
         f[1] ^= 0x01;
         return f;
       },
       "decrypt failed"},
      {"shorter than a tag", [](TransportState&) { return Bytes(15); }, "decrypt failed"},
      {"longer than a Noise message", [](TransportState&) { return Bytes(65536); },
       "decrypt failed"},
      {"empty plaintext", [](TransportState& t) { return *t.encrypt(Bytes{}); }, "empty frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncRunner runner;
    auto [raw, receiving_side] = testsupport::memory_carrier_pair(runner.executor());
    auto [ti, tr] = transport_pair();
    SecureChannel channel = SecureChannel::create(std::move(receiving_side), std::move(tr));
    const Bytes frame = c.frame(ti);
    ASSERT_TRUE(runner.run(Carrier::write_frame(*raw.writer, frame)));
    auto got = runner.run(recv(channel.receiver));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().short_text(), c.error);
  }
}

TEST(SecureChannel, JoinedMessagesStopPastTheLimit) {
  AsyncRunner runner;
  auto [raw, receiving_side] = testsupport::memory_carrier_pair(runner.executor(), 64);
  auto [ti, tr] = transport_pair();
  SecureChannel channel = SecureChannel::create(std::move(receiving_side), std::move(tr));
  auto receiving = runner.start(recv(channel.receiver));

  // Largest chunks, all announcing more: the first one past the limit ends the receive. Each
  // counts with its flag byte and tag.
  Bytes chunk(TransportState::kMaxPlaintextLen, 0xAB);
  chunk[0] = 1;
  const std::size_t frame = chunk.size() + kNoiseTagLen;
  const std::size_t needed = kMaxMessage / frame + 1;
  auto sending = runner.start([](CarrierWriter& w, TransportState& t, Bytes c,
                                 std::size_t count) -> asio::awaitable<std::size_t> {
    std::size_t sent = 0;
    for (; sent < count; ++sent) {
      if (!co_await w.write_frame(*t.encrypt(c))) break;
    }
    co_return sent;
  }(*raw.writer, ti, chunk, needed + 1));
  auto got = receiving.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().short_text(), "message too large");
  { auto gone = std::move(channel.receiver); }
  EXPECT_GE(sending.get(), needed);
}

}  // namespace
}  // namespace zk::net
