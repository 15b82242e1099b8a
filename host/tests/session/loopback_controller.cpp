#include "loopback_controller.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/media/openh264_decoder.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/proto/messages.hpp"

namespace zorvik::host::session::testing {

using asio::ip::tcp;
namespace th = zk::proto::to_host;
namespace tc = zk::proto::to_controller;

zk::net::SecretKey controller_key() {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0x31);
  bytes[0] &= 0xF8;
  return zk::net::SecretKey(std::span<const std::uint8_t, 32>(bytes));
}

zk::client::Identity controller_identity() {
  zk::client::Identity identity;
  identity.name = "Ana";
  identity.noise_private = controller_key();
  const auto keys = zk::net::x25519_keypair_from_secret(identity.noise_private.span());
  identity.noise_public.assign(keys.public_key.begin(), keys.public_key.end());
  return identity;
}

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

asio::awaitable<zk::Result<zk::net::secure::ConnectedHost>> dial(std::uint16_t port,
                                                                 std::string password) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port},
                                            asio::as_tuple(asio::use_awaitable));
  if (ec) co_return zk::fail(zk::Error::from_text(ec.message()));
  zk::net::secure::ConnectCredential credential = zk::net::secure::PasswordCredential{password};
  zk::net::Carrier carrier = zk::net::Carrier::direct(std::move(socket));
  std::string name = "Ana";
  co_return co_await zk::net::secure::connect(std::move(carrier), std::move(name), controller_key(),
                                              std::move(credential), std::nullopt);
}

asio::awaitable<int> Controller::read_all() {
  auto decoder = zk::media::VideoDecoder::create();
  if (!decoder) {
    finish("no decoder: " + decoder.error().chained_text());
    co_return 0;
  }
  // As the program's controller pings on its tick, this one pings while it reads, so that the
  // host never takes it for gone; those pongs are not kept.
  constexpr std::uint64_t kKeepAlive = std::uint64_t{1} << 62;
  std::uint64_t keep_alives = 0;
  auto last_ping = std::chrono::steady_clock::now();
  for (;;) {
    auto bytes = co_await host_.channel.receiver.recv_bytes();
    if (!bytes) {
      finish(bytes.error().chained_text());
      co_return 0;
    }
    auto message = zk::proto::decode_host_to_controller(*bytes);
    if (!message) {
      finish("undecodable message");
      co_return 0;
    }
    if (std::chrono::steady_clock::now() - last_ping >= std::chrono::seconds(2)) {
      last_ping = std::chrono::steady_clock::now();
      const std::vector<std::uint8_t> ping =
          zk::proto::encode(zk::proto::ControllerToHost{th::Ping{kKeepAlive + ++keep_alives}});
      if (!co_await send_bytes(ping)) {
        finish("cannot ping");
        co_return 0;
      }
    }
    if (const auto* pong = std::get_if<tc::Pong>(&*message); pong && pong->value >= kKeepAlive)
      continue;
    if (auto* frame = std::get_if<tc::VideoFrame>(&*message)) {
      auto picture = (*decoder).decode(frame->data);
      FrameSeen seen{frame->frame, frame->keyframe, frame->width, frame->height,
                     picture && picture->has_value()};
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(seen);
        if (seen.decoded) picture_ = std::move(**picture);
      }
      changed_.notify_all();
      const std::vector<std::uint8_t> ack =
          zk::proto::encode(zk::proto::ControllerToHost{th::VideoAck{frame->frame}});
      if (!co_await send_bytes(ack)) {
        finish("cannot acknowledge");
        co_return 0;
      }
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(*message));
    }
    changed_.notify_all();
  }
}

asio::awaitable<zk::Status> Controller::send(zk::proto::ControllerToHost message) {
  co_return co_await send_bytes(zk::proto::encode(message));
}

asio::awaitable<void> Controller::shutdown() {
  co_await turns_.shutdown(host_.channel.sender);
}

asio::awaitable<zk::Status> Controller::send_bytes(std::vector<std::uint8_t> bytes) {
  co_return co_await turns_.send(host_.channel.sender, bytes);
}

void Controller::finish(std::string why) {
  {
    std::lock_guard lock(mutex_);
    ended_ = std::move(why);
  }
  changed_.notify_all();
}

asio::awaitable<int> read_everything(Controller* controller) {
  co_return co_await controller->read_all();
}

asio::awaitable<zk::Status> send_message(Controller* controller,
                                         zk::proto::ControllerToHost message) {
  co_return co_await controller->send(std::move(message));
}

LoopbackHost::LoopbackHost(SessionSeams seams, settings::Config config,
                           std::shared_ptr<Clock> clock) {
  config.allow_direct = true;
  config.direct_port = port;
  Host::Parts parts;
  parts.executor = runner.executor();
  parts.blocking = pool.get_executor();
  parts.config = config;
  parts.bar = std::make_shared<QuietBar>();
  parts.seams = default_host_seams();
  parts.seams.os_description = [] { return std::string("Linux (test)"); };
  if (clock) parts.seams.clock = std::move(clock);
  parts.seams.run_session = session_runner(std::move(seams));
  auto [h, e] = Host::create(std::move(parts));
  host = std::move(h);
  events = std::make_unique<EventReceiver>(std::move(e));
  host->new_password();
  password = host->status().otp;
  host->start_services();
}

bool LoopbackHost::listening() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host->status().direct_port != port) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    events->pop_wait_for(std::chrono::milliseconds(20));
  }
  return true;
}

void LoopbackHost::stop() {
  host->stop_sharing();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!host->status().sessions.empty() && std::chrono::steady_clock::now() < give_up)
    events->pop_wait_for(std::chrono::milliseconds(20));
}

LoopbackSession::LoopbackSession(SessionSeams seams, settings::Config config)
    : loopback(std::move(seams), std::move(config)) {
  if (!loopback.listening()) {
    ADD_FAILURE() << "the listener did not start";
    return;
  }
  auto connected = controller_runner.run(dial(loopback.port, password));
  if (!connected) {
    ADD_FAILURE() << connected.error().chained_text();
    return;
  }
  controller = std::make_unique<Controller>(std::move(*connected), controller_runner.executor());
  reading_.emplace(controller_runner.start(read_everything(controller.get())));
}

LoopbackSession::~LoopbackSession() {
  // The sessions end before the host's runtime goes: a session task still winding down must not
  // be destroyed with it.
  loopback.stop();
  if (reading_) (void)reading_->get();
}

void LoopbackSession::send(zk::proto::ControllerToHost message) {
  auto sent = controller_runner.run(send_message(controller.get(), std::move(message)));
  ASSERT_TRUE(sent) << sent.error().chained_text();
}

}  // namespace zorvik::host::session::testing
