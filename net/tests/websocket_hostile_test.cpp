// The WebSocket client against a server that breaks the rules: floods of control frames, frames
// the protocol forbids, and refusals with oversized bodies.
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "async_runner.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/websocket.hpp"
#include "zk/testsupport/heap_usage.hpp"

namespace zk::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::AsyncRunner;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMemoryBound = 6 * 1024 * 1024;

// One unmasked frame, as a server sends it; payloads of up to 125 bytes.
Bytes frame(std::uint8_t first_byte, const Bytes& payload) {
  Bytes out{first_byte, static_cast<std::uint8_t>(payload.size())};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes repeated(const Bytes& one, std::size_t times) {
  Bytes out;
  out.reserve(one.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    out.insert(out.end(), one.begin(), one.end());
  return out;
}

// A server on loopback that takes one connection and runs `script` on it in a thread of its own.
// With `upgrade` it first answers the opening request as RFC 6455 says.
class HostileServer {
 public:
  using Script = std::function<void(tcp::socket&)>;

  HostileServer(Script script, bool upgrade = true)
      : acceptor_(context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    thread_ = std::thread([this, script = std::move(script), upgrade] {
      boost::system::error_code ec;
      tcp::socket socket(context_);
      acceptor_.accept(socket, ec);
      if (ec) return;
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n", ec);
      if (ec) return;
      if (upgrade) {
        const std::string head(asio::buffers_begin(request.data()),
                               asio::buffers_end(request.data()));
        const std::string reply =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
            accept_key(head) + "\r\n\r\n";
        asio::write(socket, asio::buffer(reply), ec);
      }
      script(socket);
    });
  }
  ~HostileServer() { thread_.join(); }

  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/r";
  }

  // Reads and drops what the client sends (its pongs, its Close), until it goes away.
  static std::thread drain(tcp::socket& socket) {
    return std::thread([&socket] {
      std::array<char, 4096> sink;
      boost::system::error_code ec;
      while (!ec)
        socket.read_some(asio::buffer(sink), ec);
    });
  }

 private:
  static std::string accept_key(const std::string& head) {
    const std::string name = "Sec-WebSocket-Key: ";
    const auto at = head.find(name);
    const auto end = head.find("\r\n", at);
    std::string key = head.substr(at + name.size(), end - at - name.size());
    key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest.data());
    return base::base64_encode(digest);
  }

  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

asio::awaitable<Result<WsStream>> open(std::string url) {
  co_return co_await carrier::connect_websocket(std::move(url));
}

asio::awaitable<Result<std::optional<WsMessage>>> receive(WsStream& ws) {
  co_return co_await ws.receive();
}

// 125 bytes, the number first.
std::string ping_payload(std::uint32_t n) {
  std::string text = std::to_string(n);
  text.resize(125, '.');
  return text;
}

// Live heap above `before`, sampled by the server as it sends.
struct HeapWatch {
  std::size_t before = testsupport::live_heap_bytes();
  std::atomic<std::size_t> most{before};
  void sample() { most = std::max(most.load(), testsupport::live_heap_bytes()); }
  std::size_t growth() const { return most.load() - std::min(most.load(), before); }
};

// Each ping costs the client a pong it writes, so the flood is a tenth of the pong flood's size,
// with payloads of the largest size a control frame allows: kept one by one, they would take
// about 16 MB.
TEST(WebSocketHostileServer, PingFloodWhileAReadWaitsKeepsOnlyTheLatest) {
  AsyncRunner runner;
  HeapWatch heap;
  constexpr std::uint32_t kPings = 100'000;
  HostileServer server([&](tcp::socket& s) {
    std::thread drainer = HostileServer::drain(s);
    boost::system::error_code ec;
    constexpr std::uint32_t kBatch = 10'000;
    for (std::uint32_t sent = 0; sent < kPings && !ec; sent += kBatch) {
      Bytes batch;
      for (std::uint32_t i = sent; i < sent + kBatch; ++i) {
        const std::string n = ping_payload(i);
        const Bytes one = frame(0x89, Bytes(n.begin(), n.end()));
        batch.insert(batch.end(), one.begin(), one.end());
      }
      asio::write(s, asio::buffer(batch), ec);
      heap.sample();
    }
    asio::write(s, asio::buffer(frame(0x82, Bytes{'o', 'k'})), ec);
    drainer.join();
  });
  auto ws = runner.run(open(server.url()));
  ASSERT_TRUE(ws) << ws.error().chained_text();
  auto first = runner.run(receive(*ws));
  ASSERT_TRUE(first && *first) << (first ? std::string("end of stream")
                                         : first.error().chained_text());
  EXPECT_EQ((*first)->kind, WsMessage::Kind::Ping);
  const std::string last = ping_payload(kPings - 1);
  EXPECT_EQ((*first)->payload, Bytes(last.begin(), last.end()));
  auto second = runner.run(receive(*ws));
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->kind, WsMessage::Kind::Binary);
  EXPECT_EQ((*second)->payload, (Bytes{'o', 'k'}));
  EXPECT_LT(heap.growth(), kMemoryBound);
  *ws = WsStream();
}

// A million pongs, then a frame the protocol forbids. The server never ends the TCP connection,
// so this also shows that failing the connection does not wait for it.
TEST(WebSocketHostileServer, ProtocolErrorAfterAPongFloodFailsTheConnectionForGood) {
  struct Case {
    const char* name;
    Bytes bad;
  };
  const Case cases[] = {
      {"invalid UTF-8 in a text frame", frame(0x81, Bytes{0xC3, 0x28})},
      {"a data frame inside a fragmented one",
       [] {
         Bytes b = frame(0x01, Bytes{'a'});
         const Bytes inside = frame(0x82, Bytes{'b'});
         b.insert(b.end(), inside.begin(), inside.end());
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncRunner runner;
    HeapWatch heap;
    HostileServer server([&](tcp::socket& s) {
      std::thread drainer = HostileServer::drain(s);
      boost::system::error_code ec;
      const Bytes pongs = repeated(frame(0x8A, Bytes{'p'}), 100'000);
      for (int i = 0; i < 10 && !ec; ++i) {
        asio::write(s, asio::buffer(pongs), ec);
        heap.sample();
      }
      asio::write(s, asio::buffer(c.bad), ec);
      drainer.join();
    });
    auto ws = runner.run(open(server.url()));
    ASSERT_TRUE(ws) << ws.error().chained_text();
    auto first = runner.run(receive(*ws));
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().short_text().starts_with("WebSocket protocol error: "))
        << first.error().short_text();
    auto again = runner.run(receive(*ws));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().short_text(), first.error().short_text());
    EXPECT_LT(heap.growth(), kMemoryBound);
    *ws = WsStream();
  }
}

TEST(WebSocketHostileServer, RefusalWithAnOversizedBodyNamesItsStatus) {
  struct Case {
    const char* head;
    std::size_t body;
    const char* error;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK", 64 * 1024, "HTTP error: 200 OK"},
      {"HTTP/1.1 404 Not Found", 9 * 1024 * 1024, "HTTP error: 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    AsyncRunner runner;
    HostileServer server(
        [&](tcp::socket& s) {
          const std::string head =
              std::string(c.head) + "\r\nContent-Length: " + std::to_string(c.body) + "\r\n\r\n";
          boost::system::error_code ec;
          asio::write(s, asio::buffer(head), ec);
          asio::write(s, asio::buffer(std::string(c.body, 'x')), ec);
          std::array<char, 64> sink;
          while (!ec)
            s.read_some(asio::buffer(sink), ec);
        },
        false);
    auto ws = runner.run(open(server.url()));
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().short_text(), c.error);
  }
}

}  // namespace
}  // namespace zk::net
