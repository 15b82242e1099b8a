// g++ 12 frees a braced aggregate temporary twice when it stands in a co_await expression. The
// parameter types of the public coroutines are therefore no aggregates, and callers may write
// them braced; under AddressSanitizer a double free would end these tests.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "async_runner.hpp"
#include "handshake_test_peers.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/net/websocket.hpp"
#include "zk/testsupport/memory_carrier.hpp"
#include "zk/testsupport/test_relay.hpp"

namespace zk::net {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using namespace testing;

asio::awaitable<bool> password_handshake(Carrier c, Carrier h, secure::HostHandshakeConfig config) {
  auto [host, controller] =
      co_await (secure::accept(Carrier{std::move(h.reader), std::move(h.writer)},
                               secure::HostHandshakeConfig{config}) &&
                secure::connect(Carrier{std::move(c.reader), std::move(c.writer)},
                                std::string{"Ann"}, SecretKey{controller_static_key()},
                                secure::PasswordCredential{std::string{kOneTimePasswordShown}},
                                std::vector<std::uint8_t>{public_key_of(host_static_key())}));
  co_return host.has_value() && controller.has_value();
}

asio::awaitable<bool> ticket_handshake(Carrier c, Carrier h, secure::HostHandshakeConfig config,
                                       SignedTicket ticket) {
  auto [host, controller] =
      co_await (secure::accept(Carrier{std::move(h.reader), std::move(h.writer)},
                               secure::HostHandshakeConfig{config}) &&
                secure::connect(Carrier{std::move(c.reader), std::move(c.writer)},
                                std::string{"Ann"}, SecretKey{controller_static_key()},
                                secure::TicketCredential{ticket}, std::nullopt));
  co_return host.has_value() && controller.has_value();
}

TEST(CoroutineArguments, HandshakesTakeBracedTemporaries) {
  AsyncRunner runner;
  {
    auto [c, h] = testsupport::memory_carrier_pair(runner.executor());
    EXPECT_TRUE(runner.run(password_handshake(std::move(c), std::move(h), password_host())));
  }
  {
    TestServer server;
    auto [c, h] = testsupport::memory_carrier_pair(runner.executor());
    EXPECT_TRUE(runner.run(ticket_handshake(std::move(c), std::move(h), ticket_host(server),
                                            server.issue(good_claims()))));
  }
}

asio::awaitable<bool> relay_round_trip(std::string url) {
  auto a = co_await carrier::connect_websocket(std::string{url});
  auto b = co_await carrier::connect_websocket(std::string{url});
  if (!a || !b) co_return false;
  auto [a_in, a_out] = std::move(*a).split();
  auto [b_in, b_out] = std::move(*b).split();
  // (An initializer list inside a co_await expression is a g++ 12 compile error of its own.)
  if (!co_await a_out.send(WsMessage{WsMessage::Kind::Binary, std::vector<std::uint8_t>(2, 7)}))
    co_return false;
  auto got = co_await b_in.receive();
  co_return got&&* got && (*got)->payload == std::vector<std::uint8_t>(2, 7);
}

TEST(CoroutineArguments, WebSocketsTakeBracedTemporaries) {
  AsyncRunner runner;
  testsupport::TestRelay relay({});
  EXPECT_TRUE(runner.run(relay_round_trip(relay.url("/pair/braced"))));
}

}  // namespace
}  // namespace zk::net
