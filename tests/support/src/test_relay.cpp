// One I/O thread runs the whole relay; the rooms are the hub's.
#include "zk/testsupport/test_relay.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "loopback_listen.hpp"
#include "relay_hub.hpp"

namespace zk::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct TestRelay::State {
  explicit State(bool pair_sides) : hub(pair_sides) {}

  // Declared first: the streams that use it go with the I/O context.
  std::optional<asio::ssl::context> tls;
  detail::RelayHub hub;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::uint16_t port = 0;
  bool ipv6 = false;
  std::thread thread;

  mutable std::mutex records_lock;
  std::vector<std::string> requests;

  // Reads the opening request itself, to keep its bytes, then lets the WebSocket layer answer.
  template <class Stream>
  asio::awaitable<void> serve(Stream stream) {
    std::string request;
    auto [ec, n] = co_await asio::async_read_until(stream, asio::dynamic_buffer(request),
                                                   "\r\n\r\n", kNoThrow);
    if (ec) co_return;
    const std::string head = request.substr(0, n);
    {
      std::lock_guard guard(records_lock);
      requests.push_back(head);
    }
    const std::size_t path_start = head.find(' ') + 1;
    const std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);
    websocket::stream<Stream> ws(std::move(stream));
    auto [accept_ec] = co_await ws.async_accept(asio::buffer(request), kNoThrow);
    if (accept_ec) co_return;
    co_await hub.serve(std::move(ws), path);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      if (tls) {
        asio::co_spawn(context, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(context, serve(beast::tcp_stream(std::move(socket))), asio::detached);
      }
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *tls);
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    if (ec) co_return;
    co_await serve(std::move(stream));
  }
};

TestRelay::TestRelay(Options options) : state_(std::make_unique<State>(options.pair_sides)) {
  State& s = *state_;
  s.ipv6 = options.ipv6;
  detail::use_server_certificate(s.tls, options.certificate_file, options.key_file);
  detail::listen_on(s.acceptor, asio::ip::make_address(options.ipv6 ? "::1" : "127.0.0.1"), 0);
  s.port = s.acceptor.local_endpoint().port();
  asio::co_spawn(s.context, s.accept_loop(), asio::detached);
  s.thread = std::thread([&s] { s.context.run(); });
}

TestRelay::~TestRelay() {
  state_->context.stop();
  state_->thread.join();
  state_->hub.clear();
}

std::uint16_t TestRelay::port() const {
  return state_->port;
}

std::string TestRelay::url(std::string_view path) const {
  std::string u = state_->tls ? "wss://" : "ws://";
  u += state_->ipv6 ? "[::1]" : "127.0.0.1";
  u += ":" + std::to_string(port());
  u += path;
  return u;
}

std::vector<std::string> TestRelay::requests() const {
  std::lock_guard guard(state_->records_lock);
  return state_->requests;
}

std::vector<std::string> TestRelay::pongs() const {
  return state_->hub.pongs();
}

std::size_t TestRelay::arrivals(std::string_view path) const {
  return state_->hub.arrivals(path);
}

}  // namespace zk::testsupport
