// Client WebSocket connections to the program's servers and relays ("ws://" or "wss://"), over
// the process's TLS configuration. The WebSocket library stays inside one source file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/net/carrier.hpp"

namespace zk::net {

// Largest incoming message and frame: one carrier frame and a margin, so that a frame is bounded
// in memory before the carrier checks it.
inline constexpr std::size_t kMaxWsMessage = kMaxFrame + 1024;
// Opening a connection (resolve, TCP, TLS, upgrade) gives up after this long: a server that
// accepts TCP and never answers must not hold a session forever.
inline constexpr std::chrono::seconds kWsOpenLimit{20};

// The WebSocket layer's error.
struct WsError {
  enum class Kind : std::uint8_t {
    Io,
    Url,
    Tls,
    Http,
    HttpFormat,
    Protocol,
    Capacity,
    ConnectionClosed,
    AlreadyClosed,
  };
  Kind kind = Kind::Io;
  std::string detail;

  // "IO error: {}", "URL error: {}", "TLS error: {}", "HTTP error: {}", "HTTP format error: {}",
  // "WebSocket protocol error: {}", "Space limit exceeded: {}", "Connection closed normally",
  // "Trying to work with closed connection".
  std::string message() const;
};

// Not an aggregate: g++ 12 frees a braced aggregate temporary twice when it stands in a co_await
// expression, and messages are handed to coroutines.
struct WsMessage {
  enum class Kind : std::uint8_t { Binary, Text, Ping, Pong, Close };
  WsMessage() = default;
  WsMessage(Kind k, std::vector<std::uint8_t> p) : kind(k), payload(std::move(p)) {}
  Kind kind = Kind::Binary;
  std::vector<std::uint8_t> payload;
};

struct WsConnection;

namespace detail {
// Each holds its own share of the connection, so the awaitable may outlive the half it came from.
boost::asio::awaitable<Result<std::optional<WsMessage>>> ws_receive(
    std::shared_ptr<WsConnection> connection);
boost::asio::awaitable<Status> ws_send(std::shared_ptr<WsConnection> connection, WsMessage message);
boost::asio::awaitable<Status> ws_close(std::shared_ptr<WsConnection> connection);
}  // namespace detail

// The receiving half. One task at a time.
class WsReceiver {
 public:
  explicit WsReceiver(std::shared_ptr<WsConnection> connection)
      : connection_(std::move(connection)) {}
  // The next message: binary, text, the latest ping that came in while it was read (answered by
  // the layer itself) or a Close; none at the end of the stream. Pongs are not handed out. After
  // a failure every later call gives the same error.
  boost::asio::awaitable<Result<std::optional<WsMessage>>> receive() {
    return detail::ws_receive(connection_);
  }

 private:
  std::shared_ptr<WsConnection> connection_;
};

// The sending half. One task at a time; it may run while the receiving half waits.
class WsSender {
 public:
  explicit WsSender(std::shared_ptr<WsConnection> connection)
      : connection_(std::move(connection)) {}
  // Sends one message and flushes it. A close message closes the connection (no status code).
  boost::asio::awaitable<Status> send(WsMessage message) {
    return detail::ws_send(connection_, std::move(message));
  }
  // Sends a Close frame and completes the closing handshake.
  boost::asio::awaitable<Status> close() { return detail::ws_close(connection_); }

 private:
  std::shared_ptr<WsConnection> connection_;
};

// An open client WebSocket. The connection closes when the stream, or both halves, are gone.
class WsStream {
 public:
  WsStream() = default;
  explicit WsStream(std::shared_ptr<WsConnection> connection)
      : connection_(std::move(connection)) {}

  bool is_open() const { return connection_ != nullptr; }

  boost::asio::awaitable<Result<std::optional<WsMessage>>> receive() {
    return detail::ws_receive(connection_);
  }
  boost::asio::awaitable<Status> send(WsMessage message) {
    return detail::ws_send(connection_, std::move(message));
  }
  boost::asio::awaitable<Status> close() { return detail::ws_close(connection_); }

  std::pair<WsReceiver, WsSender> split() && {
    WsReceiver receiver(connection_);
    WsSender sender(std::move(connection_));
    return {std::move(receiver), std::move(sender)};
  }

 private:
  std::shared_ptr<WsConnection> connection_;
};

// A URL as log lines may show it: without user information, query and fragment.
std::string loggable_url(std::string_view url);

namespace carrier {

// Opens a client WebSocket: the URL's host and port over TCP, TLS for "wss", then the upgrade.
// Errors carry a WsError. Abandoning the call closes whatever was open.
boost::asio::awaitable<Result<WsStream>> connect_websocket(
    std::string url, std::chrono::steady_clock::duration limit = kWsOpenLimit);

}  // namespace carrier

}  // namespace zk::net
