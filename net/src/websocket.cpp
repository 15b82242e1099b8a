// Every use of the WebSocket library: opening a client connection and driving it afterwards.
// Each operation runs as a coroutine on the connection's strand, so that the receiving and the
// sending half, driven from two tasks, never touch the connection at the same instant.
#include "zk/net/websocket.hpp"

#include <openssl/ssl.h>

#include <charconv>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "zk/base/log.hpp"
#include "zk/net/await_on.hpp"
#include "zk/net/tls_config.hpp"
#include "zk/net/verifier.hpp"

namespace zk::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kWriteBuffer = 131072;
constexpr std::size_t kReadPiece = 131072;
// A peer that never answers our Close frame must not hold the closing side for ever.
constexpr std::chrono::seconds kCloseLimit{10};
constexpr const char* kTarget = "zk_net::websocket";

// Passes everything through to the stream below, and keeps the first line of what is read while
// the opening handshake runs: the WebSocket layer drops the reply it could not take (one with a
// body too large for it, say), and with it the status the error must name.
template <class Next>
class StatusTap {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;

  template <class... Args>
  explicit StatusTap(Args&&... args) : next_(std::forward<Args>(args)...) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() { return next_.get_executor(); }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        [this, buffers, started = false](auto& self, boost::system::error_code ec = {},
                                         std::size_t n = 0) mutable {
          if (!started) {
            started = true;
            next_.async_read_some(buffers, std::move(self));
            return;
          }
          keep(buffers, n);
          self.complete(ec, n);
        },
        handler, next_);
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

  // The status line's code and reason ("200 OK"), once it was read; empty before.
  std::string status() const {
    const auto end = first_line_.find("\r\n");
    if (end == std::string::npos) return {};
    const std::string_view line = std::string_view(first_line_).substr(0, end);
    const auto space = line.find(' ');
    if (!line.starts_with("HTTP/") || space == std::string_view::npos) return {};
    return std::string(line.substr(space + 1));
  }
  void stop_keeping() { keeping_ = false; }

 private:
  static constexpr std::size_t kKept = 256;

  template <class Buffers>
  void keep(const Buffers& buffers, std::size_t n) {
    if (!keeping_) return;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && n > 0 && first_line_.size() < kKept; ++it) {
      const asio::const_buffer b = *it;
      const std::size_t take = std::min({n, b.size(), kKept - first_line_.size()});
      first_line_.append(static_cast<const char*>(b.data()), take);
      n -= std::min(n, b.size());
    }
  }

  Next next_;
  std::string first_line_;
  bool keeping_ = true;
};

// The closing handshake's last step. The layer's own would wait, without any time limit, for the
// server to end the TCP connection after the Close frames (and for its TLS close_notify): a server
// that never does would hold the reader for ever. The Close frames have said all there is, so the
// connection ends here at once.
template <class Next>
void teardown(beast::role_type, StatusTap<Next>& stream, boost::system::error_code& ec) {
  auto& socket = beast::get_lowest_layer(stream).socket();
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
  ec = {};
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, StatusTap<Next>& stream, Handler&& handler) {
  boost::system::error_code ec;
  teardown(role, stream, ec);
  asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler),
                                                              boost::system::error_code{}));
}

using PlainWs = websocket::stream<StatusTap<beast::tcp_stream>>;
using TlsWs = websocket::stream<StatusTap<beast::ssl_stream<beast::tcp_stream>>>;
using Strand = asio::strand<asio::any_io_executor>;

Error ws_error(WsError::Kind kind, std::string detail = {}) {
  return Error::from_component(WsError{kind, std::move(detail)});
}

bool is_websocket_error(const boost::system::error_code& ec) {
  return ec.category() == websocket::make_error_code(websocket::error::closed).category();
}

WsError too_long() {
  return {WsError::Kind::Capacity,
          fmt::format("Message too long: more than {} bytes", kMaxWsMessage)};
}

WsError failure_of(const boost::system::error_code& ec) {
  if (ec == websocket::error::closed) return {WsError::Kind::ConnectionClosed, {}};
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow)
    return too_long();
  if (is_websocket_error(ec)) return {WsError::Kind::Protocol, ec.message()};
  return {WsError::Kind::Io, ec.message()};
}

Error from_code(const boost::system::error_code& ec) {
  return Error::from_component(failure_of(ec));
}

bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

std::vector<std::uint8_t> bytes_of(beast::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace

struct WsConnection {
  explicit WsConnection(Strand s) : strand(std::move(s)) {}

  template <class F>
  auto on_stream(F&& f) {
    return plain ? f(*plain) : f(*secure);
  }

  Strand strand;
  // Declared before the streams: the TLS stream uses it until it is gone.
  std::optional<asio::ssl::context> tls_context;
  std::unique_ptr<PlainWs> plain;
  std::unique_ptr<TlsWs> secure;
  // The latest ping that came in while a message was read, handed out before that message.
  // Earlier ones and every pong are dropped, so a peer flooding control frames while a read
  // waits costs nothing here (the layer answers each ping itself, one at a time).
  std::optional<WsMessage> ping;
  // The message read behind that ping.
  std::optional<WsMessage> ready;
  bool ended = false;
  bool closed = false;
  // The first reading failure. The stream is then in no state to read again, so every later
  // receive gives the same error without touching it.
  std::optional<WsError> failed;
};

namespace {

asio::awaitable<Result<std::optional<WsMessage>>> receive_on_strand(
    std::shared_ptr<WsConnection> c) {
  // What was read comes out behind the ping that arrived meanwhile.
  auto hand_out = [&](WsMessage message) -> std::optional<WsMessage> {
    if (!c->ping) return message;
    c->ready = std::move(message);
    return std::exchange(c->ping, std::nullopt);
  };
  if (c->ping) co_return std::exchange(c->ping, std::nullopt);
  if (c->ready) co_return std::exchange(c->ready, std::nullopt);
  if (c->failed) co_return fail(Error::from_component(*c->failed));
  if (c->ended) co_return std::optional<WsMessage>{};
  // Read a piece at a time and count: the layer's own limit, when it trips over TLS, reports
  // the failed closing handshake instead of the size.
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  for (;;) {
    auto [read_ec, n] = co_await c->on_stream(
        [&](auto& ws) { return ws.async_read_some(buffer, kReadPiece, kNoThrow); });
    ec = read_ec;
    if (ec) break;
    if (buffer.size() > kMaxWsMessage) {
      c->failed = too_long();
      co_return fail(Error::from_component(*c->failed));
    }
    if (c->on_stream([](auto& ws) { return ws.is_message_done(); })) break;
  }
  if (!ec) {
    const bool binary = c->on_stream([](auto& ws) { return ws.got_binary(); });
    const auto data = buffer.data();
    const auto* first = static_cast<const std::uint8_t*>(data.data());
    co_return hand_out(WsMessage(binary ? WsMessage::Kind::Binary : WsMessage::Kind::Text,
                                 {first, first + buffer.size()}));
  }
  if (ec == websocket::error::closed) {
    c->ended = true;
    co_return hand_out(WsMessage(WsMessage::Kind::Close, {}));
  }
  if (is_end_of_stream(ec)) {
    c->ended = true;
    if (c->ping) co_return std::exchange(c->ping, std::nullopt);
    co_return std::optional<WsMessage>{};
  }
  c->failed = failure_of(ec);
  co_return fail(Error::from_component(*c->failed));
}

asio::awaitable<Status> close_on_strand(std::shared_ptr<WsConnection> c) {
  if (c->closed) co_return fail(ws_error(WsError::Kind::AlreadyClosed));
  c->closed = true;
  auto [ec] = co_await c->on_stream(
      [](auto& ws) { return ws.async_close(websocket::close_reason(), kNoThrow); });
  if (ec && ec != websocket::error::closed && !is_end_of_stream(ec)) co_return fail(from_code(ec));
  co_return Status{};
}

asio::awaitable<Status> send_on_strand(std::shared_ptr<WsConnection> c, WsMessage message) {
  if (message.kind == WsMessage::Kind::Close) co_return co_await close_on_strand(std::move(c));
  if (c->closed || c->ended) co_return fail(ws_error(WsError::Kind::AlreadyClosed));
  boost::system::error_code ec;
  const beast::string_view text(reinterpret_cast<const char*>(message.payload.data()),
                                message.payload.size());
  switch (message.kind) {
    case WsMessage::Kind::Binary:
    case WsMessage::Kind::Text: {
      const bool binary = message.kind == WsMessage::Kind::Binary;
      auto [write_ec, n] = co_await c->on_stream([&](auto& ws) {
        ws.binary(binary);
        return ws.async_write(asio::buffer(message.payload), kNoThrow);
      });
      ec = write_ec;
      break;
    }
    case WsMessage::Kind::Ping:
    case WsMessage::Kind::Pong: {
      if (text.size() > websocket::ping_data::static_capacity)
        co_return fail(ws_error(WsError::Kind::Protocol, "Control frame too big"));
      const websocket::ping_data payload(text);
      const bool ping = message.kind == WsMessage::Kind::Ping;
      auto [control_ec] = co_await c->on_stream([&](auto& ws) {
        return ping ? ws.async_ping(payload, kNoThrow) : ws.async_pong(payload, kNoThrow);
      });
      ec = control_ec;
      break;
    }
    case WsMessage::Kind::Close:
      break;
  }
  if (ec) co_return fail(from_code(ec));
  co_return Status{};
}

// Runs `task` on the connection's strand; an exception there becomes an I/O error.
template <class T, class OnCancel = NoCancelHook>
asio::awaitable<Result<T>> on_strand(const Strand& strand, asio::awaitable<Result<T>> task,
                                     OnCancel on_cancel = {}) {
  std::optional<Result<T>> result;
  try {
    result.emplace(co_await await_on(strand, std::move(task), std::move(on_cancel)));
  } catch (const std::exception& e) {
    result.emplace(fail(ws_error(WsError::Kind::Io, e.what())));
  }
  co_return std::move(*result);
}

}  // namespace

std::string WsError::message() const {
  switch (kind) {
    case Kind::Io:
      return "IO error: " + detail;
    case Kind::Url:
      return "URL error: " + detail;
    case Kind::Tls:
      return "TLS error: " + detail;
    case Kind::Http:
      return "HTTP error: " + detail;
    case Kind::HttpFormat:
      return "HTTP format error: " + detail;
    case Kind::Protocol:
      return "WebSocket protocol error: " + detail;
    case Kind::Capacity:
      return "Space limit exceeded: " + detail;
    case Kind::ConnectionClosed:
      return "Connection closed normally";
    case Kind::AlreadyClosed:
      return "Trying to work with closed connection";
  }
  return detail;
}

namespace detail {

asio::awaitable<Result<std::optional<WsMessage>>> ws_receive(std::shared_ptr<WsConnection> c) {
  if (!c) co_return fail(ws_error(WsError::Kind::AlreadyClosed));
  auto task = receive_on_strand(c);
  // A read abandoned for good closes the socket: the layer's read misses a cancellation that
  // comes while it answers a ping, and would otherwise wait for the peer's next message.
  auto abandon = [c](asio::cancellation_type type) {
    if ((type & asio::cancellation_type::terminal) == asio::cancellation_type::none) return;
    c->on_stream([](auto& ws) {
      boost::system::error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  };
  co_return co_await on_strand(c->strand, std::move(task), std::move(abandon));
}

asio::awaitable<Status> ws_send(std::shared_ptr<WsConnection> c, WsMessage message) {
  if (!c) co_return fail(ws_error(WsError::Kind::AlreadyClosed));
  auto task = send_on_strand(c, std::move(message));
  co_return co_await on_strand(c->strand, std::move(task));
}

asio::awaitable<Status> ws_close(std::shared_ptr<WsConnection> c) {
  if (!c) co_return fail(ws_error(WsError::Kind::AlreadyClosed));
  auto task = close_on_strand(c);
  co_return co_await on_strand(c->strand, std::move(task));
}

}  // namespace detail

std::string loggable_url(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  std::string out;
  std::string_view rest = url;
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    out.append(rest.substr(0, scheme_end + 3));
    rest.remove_prefix(scheme_end + 3);
  }
  const std::size_t authority_end = rest.find('/');
  const std::size_t at = rest.substr(0, authority_end).rfind('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  out.append(rest);
  return out;
}

namespace {

// What the time limit needs to stop an opening connection at whatever step it waits.
struct Opening {
  explicit Opening(const Strand& strand) : resolver(strand) {}
  tcp::resolver resolver;
  tcp::socket* socket = nullptr;
  bool finished = false;
  bool timed_out = false;

  // Closes rather than cancels: a step of the TLS handshake may be between two of its reads and
  // writes, with nothing under way to cancel, and must still fail.
  void stop() {
    timed_out = true;
    resolver.cancel();
    boost::system::error_code ignored;
    if (socket) socket->close(ignored);
  }
};

struct Target {
  std::string domain;       // host, without IPv6 brackets
  std::string host_header;  // authority as written, without user information
  std::string path;         // path and query
  std::uint16_t port = 0;
  bool secure = false;
  bool known_scheme = false;
};

Result<Target> parse_target(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail(ws_error(WsError::Kind::HttpFormat, parsed.error().message()));
  const boost::urls::url_view& u = *parsed;
  if (!u.has_authority()) return fail(ws_error(WsError::Kind::Url, "No host name in the URL"));
  Target t;
  std::string_view host = u.encoded_host();
  if (host.empty()) return fail(ws_error(WsError::Kind::Url, "URL contains empty host name"));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  t.domain = std::string(host);
  t.host_header = std::string(u.encoded_host_and_port());
  t.path = u.encoded_path().empty() ? std::string("/") : std::string(u.encoded_path());
  if (u.has_query()) {
    t.path += '?';
    t.path += std::string_view(u.encoded_query());
  }
  const auto scheme = u.scheme_id();
  t.known_scheme = scheme == boost::urls::scheme::ws || scheme == boost::urls::scheme::wss;
  t.secure = scheme == boost::urls::scheme::wss;
  const std::string_view port = u.port();
  if (u.has_port() && !port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
      return fail(ws_error(WsError::Kind::Url, "invalid port number"));
    t.port = static_cast<std::uint16_t>(value);
  } else if (t.known_scheme) {
    t.port = t.secure ? 443 : 80;
  } else {
    return fail(ws_error(WsError::Kind::Url, "URL scheme not supported"));
  }
  return t;
}

// The opening request carries exactly these headers, in this order: no user agent, origin or
// extension offer.
void set_request_headers(websocket::request_type& request) {
  const std::string host(request[http::field::host]);
  const std::string key(request[http::field::sec_websocket_key]);
  request.clear();
  request.insert(http::field::host, host);
  request.insert(http::field::connection, "Upgrade");
  request.insert(http::field::upgrade, "websocket");
  request.insert(http::field::sec_websocket_version, "13");
  request.insert(http::field::sec_websocket_key, key);
}

template <class Ws>
asio::awaitable<Status> upgrade(Ws& ws, const Target& target, Opening& opening) {
  ws.set_option(websocket::stream_base::decorator(set_request_headers));
  // Counted by the reader itself, a piece at a time (see receive_on_strand).
  ws.read_message_max(0);
  ws.write_buffer_bytes(kWriteBuffer);
  ws.auto_fragment(false);
  websocket::response_type response;
  // Stopped between two steps, the opening must not begin another.
  if (opening.timed_out) co_return fail(ws_error(WsError::Kind::Io));
  auto [ec] = co_await ws.async_handshake(response, target.host_header, target.path, kNoThrow);
  ws.next_layer().stop_keeping();
  if (opening.timed_out) co_return fail(ws_error(WsError::Kind::Io));
  if (ec == websocket::error::upgrade_declined)
    co_return fail(ws_error(WsError::Kind::Http, fmt::format("{} {}", response.result_int(),
                                                             std::string(response.reason()))));
  // A reply the layer could not take whole (a body or headers too large for it) is still a
  // refusal when its status says so.
  if (ec && ec.category() == http::make_error_code(http::error::end_of_stream).category()) {
    const std::string status = ws.next_layer().status();
    if (!status.empty() && !status.starts_with("101"))
      co_return fail(ws_error(WsError::Kind::Http, status));
  }
  if (ec) co_return fail(from_code(ec));
  if (response.count(http::field::sec_websocket_protocol) != 0)
    co_return fail(
        ws_error(WsError::Kind::Protocol, "Server sent a subprotocol but none was requested"));
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = kCloseLimit;
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws.set_option(limits);
  co_return Status{};
}

template <class Ws>
void watch_control_frames(Ws& ws, WsConnection* c) {
  ws.control_callback([c](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::ping)
      c->ping = WsMessage(WsMessage::Kind::Ping, bytes_of(payload));
  });
}

asio::awaitable<Result<WsStream>> open_on_strand(Strand strand, std::string url,
                                                 std::chrono::steady_clock::duration limit) {
  install_tls_provider();
  const std::shared_ptr<const TlsClientConfig> config = client_config();
  auto target = parse_target(url);
  if (!target) co_return fail(std::move(target.error()));
  log::debug(kTarget, "connecting to {}", loggable_url(url));

  auto opening = std::make_shared<Opening>(strand);
  asio::steady_timer timer(strand, limit);
  timer.async_wait([opening](const boost::system::error_code& ec) {
    if (!ec && !opening->finished) opening->stop();
  });
  auto timeout_error = [&] {
    const double seconds = std::chrono::duration<double>(limit).count();
    return ws_error(WsError::Kind::Io,
                    fmt::format("the server did not open the connection within {:g} s", seconds));
  };
  auto finish = [&](auto result) -> Result<WsStream> {
    opening->finished = true;
    timer.cancel();
    if (!result && opening->timed_out) return fail(timeout_error());
    return result;
  };

  // Name resolution runs on the resolver's own thread; a literal address needs none.
  std::vector<tcp::endpoint> endpoints;
  boost::system::error_code address_ec;
  const auto address = asio::ip::make_address(target->domain, address_ec);
  if (!address_ec) {
    endpoints.emplace_back(address, target->port);
  } else {
    auto [ec, results] = co_await opening->resolver.async_resolve(
        target->domain, std::to_string(target->port), asio::ip::resolver_base::numeric_service,
        kNoThrow);
    if (ec) co_return finish(Result<WsStream>(fail(ws_error(WsError::Kind::Io, ec.message()))));
    for (const auto& entry : results)
      endpoints.push_back(entry.endpoint());
  }
  if (endpoints.empty())
    co_return finish(
        Result<WsStream>(fail(ws_error(WsError::Kind::Io, "could not resolve to any address"))));

  beast::tcp_stream stream(strand);
  opening->socket = &stream.socket();
  {
    if (opening->timed_out) co_return finish(Result<WsStream>(fail(timeout_error())));
    auto [ec, endpoint] = co_await asio::async_connect(stream.socket(), endpoints, kNoThrow);
    if (ec) co_return finish(Result<WsStream>(fail(ws_error(WsError::Kind::Io, ec.message()))));
  }
  if (!target->known_scheme) {
    stream.close();
    co_return finish(
        Result<WsStream>(fail(ws_error(WsError::Kind::Url, "URL scheme not supported"))));
  }

  auto connection = std::make_shared<WsConnection>(strand);
  if (!target->secure) {
    auto ws = std::make_unique<PlainWs>(std::move(stream));
    opening->socket = &beast::get_lowest_layer(*ws).socket();
    if (auto up = co_await upgrade(*ws, *target, *opening); !up)
      co_return finish(Result<WsStream>(fail(std::move(up.error()))));
    watch_control_frames(*ws, connection.get());
    connection->plain = std::move(ws);
    co_return finish(Result<WsStream>(WsStream(std::move(connection))));
  }

  auto name = ServerName::parse(target->domain);
  if (!name)
    co_return finish(Result<WsStream>(fail(ws_error(WsError::Kind::Tls, "Invalid DNS name"))));
  SSL_CTX_up_ref(config->native());
  connection->tls_context.emplace(config->native());
  auto ws = std::make_unique<TlsWs>(std::move(stream), *connection->tls_context);
  opening->socket = &beast::get_lowest_layer(*ws).socket();
  auto& tls = ws->next_layer().next_layer();
  SSL* ssl = tls.native_handle();
  if (auto prepared = config->prepare(ssl, *name); !prepared)
    co_return finish(
        Result<WsStream>(fail(ws_error(WsError::Kind::Tls, prepared.error().short_text()))));
  {
    if (opening->timed_out) co_return finish(Result<WsStream>(fail(timeout_error())));
    auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kNoThrow);
    if (ec) {
      const std::string refusal = TlsClientConfig::refusal(ssl);
      co_return finish(Result<WsStream>(
          fail(ws_error(WsError::Kind::Io, refusal.empty() ? ec.message() : refusal))));
    }
  }
  if (auto up = co_await upgrade(*ws, *target, *opening); !up)
    co_return finish(Result<WsStream>(fail(std::move(up.error()))));
  watch_control_frames(*ws, connection.get());
  connection->secure = std::move(ws);
  co_return finish(Result<WsStream>(WsStream(std::move(connection))));
}

}  // namespace

namespace carrier {

asio::awaitable<Result<WsStream>> connect_websocket(std::string url,
                                                    std::chrono::steady_clock::duration limit) {
  Strand strand = asio::make_strand(co_await asio::this_coro::executor);
  auto task = open_on_strand(strand, std::move(url), limit);
  co_return co_await on_strand(strand, std::move(task));
}

}  // namespace carrier

}  // namespace zk::net
