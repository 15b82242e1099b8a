// The rooms of a test relay: WebSocket clients that open the same room are paired, and every
// message, ping and pong passes between them in order; what the first sends before the second
// comes is held for it; when one side goes the other is closed. The hub runs on one I/O thread,
// so rooms and peers need no locks; only the records a test reads are guarded. Both the
// standalone relay and the test server's relay on its own port use it.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace zk::testsupport::detail {

class RelayHub {
 public:
  // Larger than a client accepts, so that tests can send messages the client must refuse.
  static constexpr std::size_t kMessageMax = 8 * 1024 * 1024;

  // `pair_sides`: a path ending in "/host" or "/controller" opens the room of the path before
  // that last part, so that one session's two sides meet; any other path is a room of its own.
  explicit RelayHub(bool pair_sides = false) : pair_sides_(pair_sides) {}
  RelayHub(const RelayHub&) = delete;
  RelayHub& operator=(const RelayHub&) = delete;
  // Call once the I/O thread has ended, before the I/O context goes: the waiting clients'
  // streams must go first.
  void clear() { rooms_.clear(); }

  // Serves an accepted WebSocket until its client goes; `path` is the one it asked for.
  template <class Ws>
  boost::asio::awaitable<void> serve(Ws ws, std::string path) {
    {
      std::lock_guard guard(records_lock_);
      ++arrivals_[path];
    }
    auto peer = std::make_shared<WsPeer<Ws>>(*this, std::move(ws));
    co_await peer->run(room_of(path));
  }

  std::vector<std::string> pongs() const {
    std::lock_guard guard(records_lock_);
    return pongs_;
  }
  std::size_t arrivals(std::string_view path) const {
    std::lock_guard guard(records_lock_);
    auto it = arrivals_.find(std::string(path));
    return it == arrivals_.end() ? 0 : it->second;
  }

 private:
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

  std::string room_of(const std::string& path) const {
    if (!pair_sides_) return path;
    for (std::string_view side : {"/host", "/controller"}) {
      if (path.size() > side.size() && path.ends_with(side))
        return path.substr(0, path.size() - side.size());
    }
    return path;
  }

  template <class Ws>
  class WsPeer final : public Peer, public std::enable_shared_from_this<WsPeer<Ws>> {
   public:
    WsPeer(RelayHub& hub, Ws ws) : hub_(hub), ws_(std::move(ws)) {}

    void deliver(Message message) override {
      outbox_.push_back(std::move(message));
      if (writing_) return;
      writing_ = true;
      boost::asio::co_spawn(ws_.get_executor(), write_loop(this->shared_from_this()),
                            boost::asio::detached);
    }

    // Reads until the client goes; the partner is then closed.
    boost::asio::awaitable<void> run(std::string room) {
      namespace websocket = boost::beast::websocket;
      auto self = this->shared_from_this();
      ws_.read_message_max(kMessageMax);
      ws_.control_callback([this](websocket::frame_type kind, boost::beast::string_view payload) {
        if (kind == websocket::frame_type::close) return;
        const bool pong = kind == websocket::frame_type::pong;
        if (pong) {
          std::lock_guard guard(hub_.records_lock_);
          hub_.pongs_.emplace_back(payload);
        }
        forward({pong ? Message::Kind::Pong : Message::Kind::Ping, std::string(payload)});
      });
      join(room);
      for (;;) {
        boost::beast::flat_buffer buffer;
        auto [ec, n] = co_await ws_.async_read(buffer, kNoThrow);
        if (ec) break;
        forward({ws_.got_binary() ? Message::Kind::Binary : Message::Kind::Text,
                 boost::beast::buffers_to_string(buffer.data())});
      }
      gone_ = true;
      forward({Message::Kind::Close, {}});
      if (auto it = hub_.rooms_.find(room); it != hub_.rooms_.end() && it->second.first == self)
        it->second.first = nullptr;
    }

   private:
    static constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

    void join(const std::string& room_name) {
      Room& room = hub_.rooms_[room_name];
      if (!room.first) {
        room.first = this->shared_from_this();
        room.held.clear();
        waiting_room_ = &room;
        return;
      }
      auto first = std::static_pointer_cast<WsPeer>(room.first);
      std::vector<Message> held = std::move(room.held);
      hub_.rooms_.erase(room_name);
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

    static boost::asio::awaitable<void> write_loop(std::shared_ptr<WsPeer> self) {
      namespace websocket = boost::beast::websocket;
      while (!self->outbox_.empty()) {
        Message m = std::move(self->outbox_.front());
        self->outbox_.pop_front();
        boost::system::error_code ec;
        switch (m.kind) {
          case Message::Kind::Binary:
          case Message::Kind::Text: {
            self->ws_.binary(m.kind == Message::Kind::Binary);
            auto [write_ec, n] =
                co_await self->ws_.async_write(boost::asio::buffer(m.payload), kNoThrow);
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

    RelayHub& hub_;
    Ws ws_;
    std::deque<Message> outbox_;
    bool writing_ = false;
    bool gone_ = false;
    std::weak_ptr<Peer> partner_;
    Room* waiting_room_ = nullptr;
  };

  const bool pair_sides_;
  std::map<std::string, Room> rooms_;

  mutable std::mutex records_lock_;
  std::vector<std::string> pongs_;
  std::map<std::string, std::size_t> arrivals_;
};

}  // namespace zk::testsupport::detail
