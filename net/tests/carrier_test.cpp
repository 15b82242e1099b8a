#include "zk/net/carrier.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <boost/asio/write.hpp>

#include "async_runner.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zk::net {
namespace {

using testing::AsyncRunner;
namespace asio = boost::asio;

asio::awaitable<Result<Frame>> read(Carrier& c, std::size_t limit = kMaxFrame) {
  co_return co_await Carrier::read_frame(*c.reader, limit);
}

asio::awaitable<Status> write(Carrier& c, std::vector<std::uint8_t> bytes) {
  co_return co_await Carrier::write_frame(*c.writer, bytes);
}

TEST(DirectCarrier, FramesOfEveryAllowedSizeArriveWhole) {
  AsyncRunner runner;
  auto [a, b] = runner.tcp_carrier_pair();
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65017}, kMaxFrame}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> frame(size);
    for (std::size_t i = 0; i < size; ++i)
      frame[i] = static_cast<std::uint8_t>(i * 7);
    auto reading = runner.start(read(b));
    ASSERT_TRUE(runner.run(write(a, frame)));
    auto got = reading.get();
    ASSERT_TRUE(got) << got.error().chained_text();
    EXPECT_EQ(*got, frame);
  }
}

TEST(DirectCarrier, OversizedFramesAreRefusedOnBothSides) {
  AsyncRunner runner;
  auto [client, server] = runner.socket_pair();
  Carrier writer = Carrier::direct(std::move(client));
  Carrier reader = Carrier::direct(std::move(server));

  auto too_big = runner.run(write(writer, std::vector<std::uint8_t>(kMaxFrame + 1)));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().short_text(), "frame too large (1048577 bytes)");
  // Nothing went out: the next frame is the first the reader sees.
  ASSERT_TRUE(runner.run(write(writer, {5})));
  auto next = runner.run(read(reader));
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, std::vector<std::uint8_t>{5});

  // A small limit refuses an announced length above it before reading the payload.
  ASSERT_TRUE(runner.run(write(writer, std::vector<std::uint8_t>(2000))));
  auto limited = runner.run(read(reader, 1000));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().short_text(), "frame too large (2000 bytes)");
}

TEST(DirectCarrier, EndOfStreamInsideAFrame) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  const Case cases[] = {
      {"clean end", {}, "connection closed"},
      {"one length byte", {0}, "connection closed"},
      {"three length bytes", {0, 0, 0}, "connection closed"},
      {"inside the payload", {0, 0, 0, 5, 1, 2}, "early eof"},
      {"announced above the limit", {0, 0x10, 0, 1}, "frame too large (1048577 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncRunner runner;
    auto [raw, server] = runner.socket_pair();
    Carrier reader = Carrier::direct(std::move(server));
    asio::write(raw, asio::buffer(c.bytes));
    raw.shutdown(asio::ip::tcp::socket::shutdown_send);
    auto got = runner.run(read(reader));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().short_text(), c.error);
  }
}

TEST(DirectCarrier, FramesSentTogetherKeepTheirBoundaries) {
  AsyncRunner runner;
  auto [raw, server] = runner.socket_pair();
  Carrier reader = Carrier::direct(std::move(server));
  // Small frames, an empty one and one larger than any read buffer, all in one write.
  std::vector<std::vector<std::uint8_t>> frames{
      {1}, {}, std::vector<std::uint8_t>(300, 2), std::vector<std::uint8_t>(700000, 3), {4, 4}};
  frames[3][123456] = 9;
  std::vector<std::uint8_t> wire;
  for (const auto& f : frames) {
    const auto n = static_cast<std::uint32_t>(f.size());
    for (int shift : {24, 16, 8, 0})
      wire.push_back(static_cast<std::uint8_t>(n >> shift));
    wire.insert(wire.end(), f.begin(), f.end());
  }
  asio::write(raw, asio::buffer(wire));
  // The first reads take a small limit, as the handshake does; later ones the full one.
  const std::size_t limits[] = {1000, 1000, 1000, kMaxFrame, kMaxFrame};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    auto got = runner.run(read(reader, limits[i]));
    ASSERT_TRUE(got) << got.error().chained_text();
    EXPECT_TRUE(*got == frames[i]);
  }
}

TEST(DirectCarrier, ShutdownEndsOnlyTheSendingDirection) {
  AsyncRunner runner;
  auto [a, b] = runner.tcp_carrier_pair();
  ASSERT_TRUE(runner.run(write(a, {1, 2})));
  runner.run([](Carrier& c) -> asio::awaitable<int> {
    co_await Carrier::shutdown(*c.writer);
    co_return 0;
  }(a));
  auto first = runner.run(read(b));
  ASSERT_TRUE(first);
  auto end = runner.run(read(b));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().short_text(), "connection closed");
  // The other direction still works.
  ASSERT_TRUE(runner.run(write(b, {9})));
  auto back = runner.run(read(a));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<std::uint8_t>{9});
}

TEST(DirectCarrier, DroppingTheWriterEndsTheStream) {
  AsyncRunner runner;
  auto [a, b] = runner.tcp_carrier_pair();
  a.writer.reset();
  auto end = runner.run(read(b));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().short_text(), "connection closed");
}

TEST(MemoryCarrier, BehavesLikeADirectCarrier) {
  AsyncRunner runner;
  auto [a, b] = testsupport::memory_carrier_pair(runner.executor());
  ASSERT_TRUE(runner.run(write(a, {})));
  ASSERT_TRUE(runner.run(write(a, {1, 2, 3})));
  EXPECT_FALSE(runner.run(write(a, std::vector<std::uint8_t>(kMaxFrame + 1))));
  a.writer.reset();
  auto empty = runner.run(read(b));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto limited = runner.run(read(b, 2));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().short_text(), "frame too large (3 bytes)");
  auto end = runner.run(read(b));
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().short_text(), "connection closed");
  // A gone reader fails writes instead of letting them pile up.
  a.reader.reset();
  auto lost = runner.run(write(b, {1}));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().short_text(), "connection closed");
}

TEST(CarrierUrls, WebsocketAndRelayUrls) {
  struct Case {
    std::string server;
    std::string path;
    std::string expected;
  };
  const Case ws[] = {
      {"https://example.org///", "/ws/device", "wss://example.org/ws/device"},
      {"http://10.0.0.1:8080/", "/ws/device", "ws://10.0.0.1:8080/ws/device"},
      {"HTTPS://example.org", "/x", "HTTPS://example.org/x"},
      {"ftp://example.org/", "/x", "ftp://example.org/x"},
      {"https://", "/x", "https:/x"},
      {"https:///", "/x", "https:/x"},
  };
  for (const auto& c : ws)
    EXPECT_EQ(websocket_url(c.server, c.path), c.expected) << c.server;

  EXPECT_EQ(relay_url("https://s.org", "/relay/1", std::string("  wss://r.org/a \t")),
            "wss://r.org/a");
  EXPECT_EQ(relay_url("https://s.org", "/relay/1", std::string("ws://r.org/a")), "ws://r.org/a");
  EXPECT_EQ(relay_url("https://s.org/", "/relay/1", std::string("https://r.org/a")),
            "wss://s.org/relay/1");
  EXPECT_EQ(relay_url("http://s.org", "/relay/1", std::nullopt), "ws://s.org/relay/1");
}

}  // namespace
}  // namespace zk::net
