// One I/O thread runs the whole relay, so rooms and peers need no locks; only the records the
// test reads are guarded.
#include "zk/testsupport/test_relay.hpp"

#include <deque>
#include <map>
#include <mutex>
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

namespace zk::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// Larger than a client accepts, so that tests can send messages the client must refuse.
constexpr std::size_t kRelayMessageMax = 8 * 1024 * 1024;

struct Message {
  enum class Kind { Binary, Text, Ping, Pong, Close };
  Kind kind = Kind::Binary;
  std::string payload;
};

class Peer {
 public:
  virtual ~Peer() = default;
  virtual void deliver(Message message) = 0;
};

struct Room {
  std::shared_ptr<Peer> first;
  std::vector<Message> held;
};

}  // namespace

struct TestRelay::State {
  // Declared first: the streams that use it go with the I/O context.
  std::optional<asio::ssl::context> tls;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::uint16_t port = 0;
  bool ipv6 = false;
  std::map<std::string, Room> rooms;
  std::thread thread;

  mutable std::mutex records_lock;
  std::vector<std::string> requests;
  std::vector<std::string> pongs;

  template <class Ws>
  class WsPeer final : public Peer, public std::enable_shared_from_this<WsPeer<Ws>> {
   public:
    WsPeer(State& state, Ws ws) : state_(state), ws_(std::move(ws)) {}

    void deliver(Message message) override {
      outbox_.push_back(std::move(message));
      if (writing_) return;
      writing_ = true;
      asio::co_spawn(ws_.get_executor(), write_loop(this->shared_from_this()), asio::detached);
    }

    asio::awaitable<bool> accept(asio::const_buffer request) {
      auto [ec] = co_await ws_.async_accept(request, kNoThrow);
      co_return !ec;
    }

    // Reads until the client goes; the partner is then closed.
    asio::awaitable<void> run(std::string path) {
      auto self = this->shared_from_this();
      ws_.read_message_max(kRelayMessageMax);
      ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::close) return;
        const bool pong = kind == websocket::frame_type::pong;
        if (pong) {
          std::lock_guard guard(state_.records_lock);
          state_.pongs.emplace_back(payload);
        }
        forward({pong ? Message::Kind::Pong : Message::Kind::Ping, std::string(payload)});
      });
      join(path);
      for (;;) {
        beast::flat_buffer buffer;
        auto [ec, n] = co_await ws_.async_read(buffer, kNoThrow);
        if (ec) break;
        forward({ws_.got_binary() ? Message::Kind::Binary : Message::Kind::Text,
                 beast::buffers_to_string(buffer.data())});
      }
      gone_ = true;
      forward({Message::Kind::Close, {}});
      if (auto it = state_.rooms.find(path); it != state_.rooms.end() && it->second.first == self)
        it->second.first = nullptr;
    }

   private:
    void join(const std::string& path) {
      Room& room = state_.rooms[path];
      if (!room.first) {
        room.first = this->shared_from_this();
        room.held.clear();
        waiting_room_ = &room;
        return;
      }
      auto first = std::static_pointer_cast<WsPeer>(room.first);
      std::vector<Message> held = std::move(room.held);
      state_.rooms.erase(path);
      first->waiting_room_ = nullptr;
      first->partner_ = this->shared_from_this();
      partner_ = first;
      for (auto& m : held)
        deliver(std::move(m));
    }

    void forward(Message message) {
      if (auto partner = partner_.lock()) {
        partner->deliver(std::move(message));
      } else if (waiting_room_ != nullptr) {
        waiting_room_->held.push_back(std::move(message));
      }
    }

    static asio::awaitable<void> write_loop(std::shared_ptr<WsPeer> self) {
      while (!self->outbox_.empty()) {
        Message m = std::move(self->outbox_.front());
        self->outbox_.pop_front();
        boost::system::error_code ec;
        switch (m.kind) {
          case Message::Kind::Binary:
          case Message::Kind::Text: {
            self->ws_.binary(m.kind == Message::Kind::Binary);
            auto [write_ec, n] = co_await self->ws_.async_write(asio::buffer(m.payload), kNoThrow);
            ec = write_ec;
            break;
          }
          case Message::Kind::Ping: {
            auto [ping_ec] =
                co_await self->ws_.async_ping(websocket::ping_data(m.payload), kNoThrow);
            ec = ping_ec;
            break;
          }
          case Message::Kind::Pong: {
            auto [pong_ec] =
                co_await self->ws_.async_pong(websocket::ping_data(m.payload), kNoThrow);
            ec = pong_ec;
            break;
          }
          case Message::Kind::Close: {
            if (!self->gone_) {
              auto [close_ec] =
                  co_await self->ws_.async_close(websocket::close_code::normal, kNoThrow);
              ec = close_ec;
            }
            self->outbox_.clear();
            break;
          }
        }
        if (ec) {
          self->outbox_.clear();
          break;
        }
      }
      self->writing_ = false;
    }

    State& state_;
    Ws ws_;
    std::deque<Message> outbox_;
    bool writing_ = false;
    bool gone_ = false;
    std::weak_ptr<Peer> partner_;
    Room* waiting_room_ = nullptr;
  };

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
    using Ws = websocket::stream<Stream>;
    auto peer = std::make_shared<WsPeer<Ws>>(*this, Ws(std::move(stream)));
    if (co_await peer->accept(asio::buffer(request))) co_await peer->run(path);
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

TestRelay::TestRelay(Options options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.ipv6 = options.ipv6;
  if (!options.certificate_file.empty()) {
    s.tls.emplace(asio::ssl::context::tls_server);
    s.tls->use_certificate_chain_file(options.certificate_file);
    s.tls->use_private_key_file(options.key_file, asio::ssl::context::pem);
  }
  const tcp::endpoint endpoint(
      options.ipv6 ? asio::ip::make_address("::1") : asio::ip::make_address("127.0.0.1"), 0);
  s.acceptor.open(endpoint.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(endpoint);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  asio::co_spawn(s.context, s.accept_loop(), asio::detached);
  s.thread = std::thread([&s] { s.context.run(); });
}

TestRelay::~TestRelay() {
  state_->context.stop();
  state_->thread.join();
  state_->rooms.clear();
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
  std::lock_guard guard(state_->records_lock);
  return state_->pongs;
}

}  // namespace zk::testsupport
