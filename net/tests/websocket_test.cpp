// WebSocket connections and the relay carrier against the loopback test relay.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "async_runner.hpp"
#include "tls_test_certs.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/cert_fingerprint.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/websocket.hpp"
#include "zk/testsupport/on_strand.hpp"
#include "zk/testsupport/test_relay.hpp"

namespace zk::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::AsyncRunner;
using testsupport::TestRelay;

Frame bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

Frame pattern(std::size_t size) {
  Frame f(size);
  for (std::size_t i = 0; i < size; ++i)
    f[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  return f;
}

asio::awaitable<Result<WsStream>> open(std::string url) {
  co_return co_await carrier::connect_websocket(url);
}

asio::awaitable<Result<Carrier>> open_carrier(std::string url) {
  auto ws = co_await carrier::connect_websocket(url);
  if (!ws) co_return fail(std::move(ws.error()));
  co_return relay_carrier(std::move(*ws));
}

asio::awaitable<Result<Frame>> read(Carrier& c) {
  co_return co_await Carrier::read_frame(*c.reader);
}

asio::awaitable<Status> write(Carrier& c, Frame f) {
  co_return co_await Carrier::write_frame(*c.writer, f);
}

asio::awaitable<Status> send(WsStream& ws, WsMessage::Kind kind, Frame payload) {
  WsMessage message{kind, std::move(payload)};
  co_return co_await ws.send(std::move(message));
}

// The next binary message, recording the kinds of what came before it.
asio::awaitable<Result<WsMessage>> next_binary(WsStream& ws, std::vector<WsMessage>* before) {
  for (;;) {
    auto m = co_await ws.receive();
    if (!m) co_return fail(std::move(m.error()));
    if (!m->has_value()) co_return fail(Error::from_text("end of stream"));
    if ((*m)->kind == WsMessage::Kind::Binary) co_return std::move(**m);
    before->push_back(std::move(**m));
  }
}

struct Transport {
  const char* name;
  bool ipv6;
  bool tls;
};

void PrintTo(const Transport& t, std::ostream* os) {
  *os << t.name;
}

class RelayCarrierTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    if (GetParam().tls) {
      cert_ = testing::make_test_certificate();
      ASSERT_FALSE(cert_->der.empty());
      options_.certificate_file = cert_->certificate.string();
      options_.key_file = cert_->key.string();
      trust_certificate(GetParam().ipv6 ? "::1" : "127.0.0.1", cert_fingerprint(cert_->der));
    }
    options_.ipv6 = GetParam().ipv6;
    relay_ = std::make_unique<TestRelay>(options_);
  }

  std::unique_ptr<testing::TestCertificate> cert_;
  TestRelay::Options options_;
  std::unique_ptr<TestRelay> relay_;
  AsyncRunner runner_;
};

TEST_P(RelayCarrierTest, FramesPassBothWaysInOrder) {
  const std::string url = relay_->url("/pair/1");
  auto a = runner_.run(open_carrier(url));
  ASSERT_TRUE(a) << a.error().chained_text();
  // Sent before the partner arrives: the relay holds it.
  ASSERT_TRUE(runner_.run(write(*a, bytes("early"))));
  auto b = runner_.run(open_carrier(url));
  ASSERT_TRUE(b) << b.error().chained_text();

  const std::vector<Frame> frames = {Frame{}, bytes("one"), pattern(kMaxFrame)};
  for (const auto& f : frames)
    ASSERT_TRUE(runner_.run(write(*a, f)));
  auto early = runner_.run(read(*b));
  ASSERT_TRUE(early);
  EXPECT_EQ(*early, bytes("early"));
  for (const auto& f : frames) {
    auto got = runner_.run(read(*b));
    ASSERT_TRUE(got) << got.error().chained_text();
    EXPECT_EQ(*got, f);
  }
  ASSERT_TRUE(runner_.run(write(*b, bytes("back"))));
  auto back = runner_.run(read(*a));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes("back"));

  // One side's shutdown ends the other's stream.
  runner_.run([](Carrier& c) -> asio::awaitable<int> {
    co_await Carrier::shutdown(*c.writer);
    co_return 0;
  }(*a));
  auto closed = runner_.run(read(*b));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().short_text(), "connection closed");
}

TEST_P(RelayCarrierTest, ReadingAndWritingAtOnce) {
  const std::string url = relay_->url("/pair/2");
  auto a = runner_.run(open_carrier(url));
  auto b = runner_.run(open_carrier(url));
  ASSERT_TRUE(a && b);
  constexpr int kFrames = 200;
  auto reader = runner_.start([](Carrier& c) -> asio::awaitable<int> {
    int n = 0;
    for (; n < kFrames; ++n) {
      auto f = co_await Carrier::read_frame(*c.reader);
      if (!f || *f != pattern(1000 + static_cast<std::size_t>(n))) break;
    }
    co_return n;
  }(*a));
  for (int n = 0; n < kFrames; ++n) {
    ASSERT_TRUE(runner_.run(write(*b, pattern(1000 + static_cast<std::size_t>(n)))));
    ASSERT_TRUE(runner_.run(write(*a, bytes("x"))));
  }
  EXPECT_EQ(reader.get(), kFrames);
  for (int n = 0; n < kFrames; ++n)
    ASSERT_TRUE(runner_.run(read(*b)));
}

TEST_P(RelayCarrierTest, SkipsTextPingAndPongAndAnswersPings) {
  const std::string url = relay_->url("/pair/3");
  auto a = runner_.run(open(url));
  ASSERT_TRUE(a) << a.error().chained_text();
  auto b = runner_.run(open_carrier(url));
  ASSERT_TRUE(b);
  using K = WsMessage::Kind;
  ASSERT_TRUE(runner_.run(send(*a, K::Text, bytes("{\"t\":\"hello\"}"))));
  ASSERT_TRUE(runner_.run(send(*a, K::Ping, bytes("are-you-there"))));
  ASSERT_TRUE(runner_.run(send(*a, K::Pong, bytes("unsolicited"))));
  ASSERT_TRUE(runner_.run(send(*a, K::Binary, bytes("frame-1"))));
  ASSERT_TRUE(runner_.run(send(*a, K::Text, bytes("between"))));
  ASSERT_TRUE(runner_.run(send(*a, K::Binary, bytes("frame-2"))));
  for (const char* expected : {"frame-1", "frame-2"}) {
    auto got = runner_.run(read(*b));
    ASSERT_TRUE(got) << got.error().chained_text();
    EXPECT_EQ(*got, bytes(expected));
  }
  ASSERT_TRUE(runner_.run(write(*b, bytes("back"))));
  std::vector<WsMessage> before;
  auto back = runner_.run(next_binary(*a, &before));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->payload, bytes("back"));
  // The carrier's side answered the relayed ping while it read; the answer reached this side,
  // which does not hand pongs out.
  const auto pongs = relay_->pongs();
  EXPECT_NE(std::find(pongs.begin(), pongs.end(), "are-you-there"), pongs.end());
  for (const auto& m : before)
    EXPECT_NE(m.kind, K::Pong);
}

// The layer's read passes over a cancellation that comes while it answers a ping; an abandoned
// receive must end all the same, however fast the peer pings.
TEST_P(RelayCarrierTest, AnAbandonedReceiveEndsWhileThePeerKeepsPinging) {
  using namespace boost::asio::experimental::awaitable_operators;
  using K = WsMessage::Kind;
  auto pings = [](WsStream& ws) -> asio::awaitable<void> {
    for (int n = 0; n < 150; ++n)
      if (!co_await send(ws, K::Ping, bytes("x"))) co_return;
  };
  auto abandon = [](WsStream& ws) -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(15));
    auto outcome = co_await (ws.receive() || timer.async_wait(asio::use_awaitable));
    co_return outcome.index() == 1;
  };
  for (int round = 0; round < 20; ++round) {
    const std::string url = relay_->url("/pair/pings-" + std::to_string(round));
    auto a = runner_.run(open(url));
    auto b = runner_.run(open(url));
    ASSERT_TRUE(a && b);
    const bool abandoned = runner_.run(testsupport::on_strand(abandon(*b) && pings(*a)));
    EXPECT_TRUE(abandoned) << "round " << round;
  }
}

TEST_P(RelayCarrierTest, MessageAndFrameLimits) {
  const std::string url = relay_->url("/pair/4");
  auto a = runner_.run(open(url));
  auto b = runner_.run(open_carrier(url));
  ASSERT_TRUE(a && b);
  // The carrier refuses to send more than a frame, and sends nothing then.
  auto too_long = runner_.run(write(*b, pattern(kMaxFrame + 1)));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().short_text(), "frame too large (1048577 bytes)");

  // The WebSocket layer takes 1,049,600 bytes; the carrier then refuses it as a frame.
  ASSERT_TRUE(runner_.run(send(*a, WsMessage::Kind::Binary, pattern(kMaxWsMessage))));
  auto over_frame = runner_.run(read(*b));
  ASSERT_FALSE(over_frame);
  EXPECT_EQ(over_frame.error().short_text(), "frame too large (1049600 bytes)");
  ASSERT_TRUE(runner_.run(send(*a, WsMessage::Kind::Binary, bytes("still open"))));
  auto still = runner_.run(read(*b));
  ASSERT_TRUE(still) << still.error().chained_text();
  EXPECT_EQ(*still, bytes("still open"));

  // One byte more fails in the WebSocket layer.
  ASSERT_TRUE(runner_.run(send(*a, WsMessage::Kind::Binary, pattern(kMaxWsMessage + 1))));
  auto over_message = runner_.run(read(*b));
  ASSERT_FALSE(over_message);
  EXPECT_TRUE(
      over_message.error().short_text().starts_with("Space limit exceeded: Message too long"))
      << over_message.error().short_text();
}

TEST_P(RelayCarrierTest, OpeningRequestIsExactlyTheStatedOne) {
  const std::string base = relay_->url("");
  const std::string scheme_end = "://";
  const std::string with_user = base.substr(0, base.find(scheme_end) + 3) + "ann:secret@" +
                                base.substr(base.find(scheme_end) + 3);
  auto a = runner_.run(open(with_user + "/room/7?token=abc"));
  ASSERT_TRUE(a) << a.error().chained_text();
  const auto requests = relay_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string host = (GetParam().ipv6 ? std::string("[::1]") : std::string("127.0.0.1")) +
                           ":" + std::to_string(relay_->port());
  const std::regex expected(
      "GET /room/7\\?token=abc HTTP/1\\.1\r\n"
      "Host: " +
      std::regex_replace(host, std::regex(R"([\[\].])"), R"(\$&)") +
      "\r\n"
      "Connection: Upgrade\r\n"
      "Upgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: [A-Za-z0-9+/]{22}==\r\n"
      "\r\n");
  EXPECT_TRUE(std::regex_match(requests[0], expected)) << requests[0];
  EXPECT_EQ(requests[0].find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RelayCarrierTest,
    ::testing::Values(Transport{"ws_ipv4", false, false}, Transport{"ws_ipv6", true, false},
                      Transport{"wss_ipv4", false, true}, Transport{"wss_ipv6", true, true}),
    [](const ::testing::TestParamInfo<Transport>& p) { return std::string(p.param.name); });

// A listening socket nobody accepts on: the kernel completes TCP, nothing ever answers.
struct SilentServer {
  asio::io_context context;
  tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

std::string connect_error(AsyncRunner& runner, std::string url,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto r = runner.run(
      [](std::string u, std::chrono::milliseconds l) -> asio::awaitable<Result<WsStream>> {
        co_return co_await carrier::connect_websocket(u, l);
      }(std::move(url), limit));
  return r ? std::string("connected") : r.error().short_text();
}

TEST(WebSocketConnect, RefusesUrlsItCannotUse) {
  AsyncRunner runner;
  SilentServer silent;
  const std::string port = std::to_string(silent.port());
  const std::pair<std::string, std::string> cases[] = {
      {"ws:/no-authority", "URL error: No host name in the URL"},
      {"ws:///empty-host", "URL error: URL contains empty host name"},
      {"https://127.0.0.1/", "URL error: URL scheme not supported"},
      {"https://127.0.0.1:" + port + "/", "URL error: URL scheme not supported"},
      {"ws://127.0.0.1:99999/", "URL error: invalid port number"},
  };
  for (const auto& [url, error] : cases)
    EXPECT_EQ(connect_error(runner, url), error) << url;
  EXPECT_TRUE(connect_error(runner, "not a url at all").starts_with("HTTP format error: "));
}

TEST(WebSocketConnect, ReportsTcpFailuresAsIoErrors) {
  AsyncRunner runner;
  std::uint16_t closed_port = 0;
  {
    SilentServer s;
    closed_port = s.port();
  }
  const std::string error = connect_error(runner, "ws://127.0.0.1:" + std::to_string(closed_port));
  EXPECT_EQ(error, "IO error: Connection refused");
}

TEST(WebSocketConnect, ServerThatDeclinesTheUpgrade) {
  AsyncRunner runner;
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::thread server([&] {
    tcp::socket s = acceptor.accept();
    asio::streambuf request;
    boost::system::error_code ec;
    asio::read_until(s, request, "\r\n\r\n", ec);
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    asio::write(s, asio::buffer(page), ec);
    char c;
    s.read_some(asio::buffer(&c, 1), ec);
  });
  EXPECT_EQ(connect_error(runner, "ws://127.0.0.1:" + std::to_string(port) + "/ws"),
            "HTTP error: 200 OK");
  server.join();
}

TEST(WebSocketConnect, SilentServerEndsWithinTheBound) {
  AsyncRunner runner;
  SilentServer silent;
  for (const char* scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    const auto start = std::chrono::steady_clock::now();
    const std::string error =
        connect_error(runner, std::string(scheme) + "://127.0.0.1:" + std::to_string(silent.port()),
                      std::chrono::milliseconds(300));
    EXPECT_EQ(error, "IO error: the server did not open the connection within 0.3 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(WebSocketConnect, CallerCanAbandonTheAttempt) {
  using namespace boost::asio::experimental::awaitable_operators;
  AsyncRunner runner;
  SilentServer silent;
  const std::string url = "wss://127.0.0.1:" + std::to_string(silent.port());
  const auto start = std::chrono::steady_clock::now();
  const bool abandoned = runner.run([](std::string u) -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    auto outcome =
        co_await (carrier::connect_websocket(u) || timer.async_wait(asio::use_awaitable));
    co_return outcome.index() == 1;
  }(url));
  EXPECT_TRUE(abandoned);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(WebSocketConnect, PinnedCertificateHoldsForItsNameOnly) {
  AsyncRunner runner;
  auto cert = testing::make_test_certificate();
  ASSERT_FALSE(cert->der.empty());
  TestRelay relay({cert->certificate.string(), cert->key.string(), false});
  const std::string port = std::to_string(relay.port());
  const std::string fingerprint = cert->openssl_fingerprint();

  const std::string refused = connect_error(runner, "wss://localhost:" + port + "/p");
  EXPECT_TRUE(refused.starts_with("IO error: invalid peer certificate")) << refused;
  EXPECT_EQ(pending_certificate("localhost"), fingerprint);

  std::string lower = fingerprint;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  trust_certificate("localhost", lower);
  EXPECT_EQ(connect_error(runner, "wss://localhost:" + port + "/p"), "connected");
  EXPECT_FALSE(pending_certificate("localhost"));

  EXPECT_TRUE(connect_error(runner, "wss://127.0.0.1:" + port + "/p")
                  .starts_with("IO error: invalid peer certificate"));
  EXPECT_EQ(pending_certificate("127.0.0.1"), fingerprint);
}

TEST(LoggableUrl, DropsUserInformationAndQuery) {
  const std::pair<const char*, const char*> cases[] = {
      {"wss://ann:secret@relay.example:443/r/abc?token=t#x", "wss://relay.example:443/r/abc"},
      {"ws://relay.example/ws/device", "ws://relay.example/ws/device"},
      {"wss://[::1]:8443?k=v", "wss://[::1]:8443"},
      {"relay.example/a@b", "relay.example/a@b"},
  };
  for (const auto& [url, shown] : cases)
    EXPECT_EQ(loggable_url(url), shown) << url;
}

}  // namespace
}  // namespace zk::net
