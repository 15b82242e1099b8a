#include "zk/net/carrier_relay.hpp"

#include <memory>
#include <utility>

namespace zk::net {

namespace {

class RelayReader final : public CarrierReader {
 public:
  explicit RelayReader(WsReceiver receiver) : receiver_(std::move(receiver)) {}

  boost::asio::awaitable<Result<Frame>> read_frame(std::size_t limit) override {
    limit = std::min(limit, kMaxFrame);
    for (;;) {
      auto next = co_await receiver_.receive();
      if (!next) co_return fail(std::move(next.error()));
      if (!next->has_value()) co_return fail(connection_closed());
      WsMessage& message = **next;
      switch (message.kind) {
        case WsMessage::Kind::Binary:
          if (message.payload.size() > limit)
            co_return fail(frame_too_large(message.payload.size()));
          co_return std::move(message.payload);
        case WsMessage::Kind::Close:
          co_return fail(connection_closed());
        case WsMessage::Kind::Text:
        case WsMessage::Kind::Ping:
        case WsMessage::Kind::Pong:
          break;
      }
    }
  }

 private:
  WsReceiver receiver_;
};

class RelayWriter final : public CarrierWriter {
 public:
  explicit RelayWriter(WsSender sender) : sender_(std::move(sender)) {}

  boost::asio::awaitable<Status> write_frame(std::span<const std::uint8_t> frame) override {
    if (frame.size() > kMaxFrame) co_return fail(frame_too_large(frame.size()));
    // Built apart from the co_await: g++ 12 destroys braced temporaries there twice.
    WsMessage message{WsMessage::Kind::Binary, Frame(frame.begin(), frame.end())};
    co_return co_await sender_.send(std::move(message));
  }

  boost::asio::awaitable<void> shutdown() override { (void)co_await sender_.close(); }

 private:
  WsSender sender_;
};

}  // namespace

Carrier relay_carrier(WsStream stream) {
  auto [receiver, sender] = std::move(stream).split();
  Carrier carrier;
  carrier.reader = std::make_unique<RelayReader>(std::move(receiver));
  carrier.writer = std::make_unique<RelayWriter>(std::move(sender));
  return carrier;
}

}  // namespace zk::net
