// One connection of the device agent. A reader task takes the server's messages off the
// WebSocket and hands them over one at a time; the conversation waits on them and on the clock,
// so that a timer never interrupts a read half done. Ending the conversation ends the reader and
// drops the socket, without a close message.
#include <mutex>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "agent_log.hpp"
#include "zk/base/base64.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/notifier.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/signature.hpp"
#include "zk/net/tls_config.hpp"
#include "zk/net/websocket.hpp"
#include "zk/proto/device_id.hpp"
#include "zk/proto/version.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/host/enroll/server_address.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::agent {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
namespace td = to_device;
namespace ts = to_server;

namespace {

using Incoming = zk::Result<ServerToDevice>;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

zk::Error closed_by_server() {
  return zk::Error::from_text("server closed the connection");
}

zk::Error deadline_elapsed() {
  return zk::Error::from_component(zk::DeadlineElapsed{});
}

// The next message of the server; WebSocket pings, pongs and binary messages are passed over.
asio::awaitable<Incoming> next_message(zk::net::WsReceiver& receiver) {
  for (;;) {
    auto message = co_await receiver.receive();
    if (!message) co_return zk::fail(std::move(message.error()));
    if (!*message) co_return zk::fail(closed_by_server());
    switch ((*message)->kind) {
      case zk::net::WsMessage::Kind::Close:
        co_return zk::fail(closed_by_server());
      case zk::net::WsMessage::Kind::Text: {
        const auto& payload = (*message)->payload;
        co_return read_server_message(
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
      }
      default:
        break;
    }
  }
}

zk::net::WsMessage text_message(const DeviceToServer& message) {
  const std::string text = device_message_text(message);
  const auto bytes = bytes_of(text);
  return zk::net::WsMessage(zk::net::WsMessage::Kind::Text, {bytes.begin(), bytes.end()});
}

ts::Info info_message(const AgentSeams& seams, zk::proto::DeviceKind kind,
                      const std::optional<std::string>& machine,
                      std::optional<std::uint16_t> p2p_port) {
  ts::Info info;
  info.system = seams.system_summary ? seams.system_summary() : zk::proto::SystemSummary{};
  info.p2p_port = p2p_port;
  info.kind = kind;
  info.machine = machine;
  if (seams.network_addresses) info.addresses = seams.network_addresses();
  return info;
}

// One message at a time from the reader to the conversation. The conversation waits on the
// `arrived` wake-up, never on the message itself: when a wait loses a race against the clock,
// nothing it took is lost.
struct Handoff {
  std::mutex mutex;
  std::optional<Incoming> message;
  zk::base::Notifier arrived;
  zk::base::Notifier taken;

  void put(Incoming m) {
    {
      std::lock_guard lock(mutex);
      message = std::move(m);
    }
    arrived.notify();
  }
  std::optional<Incoming> take() {
    std::optional<Incoming> m;
    {
      std::lock_guard lock(mutex);
      m = std::exchange(message, std::nullopt);
    }
    if (m) taken.notify();
    return m;
  }
};

// Hands the server's messages over one at a time, up to the first failure, then waits for the
// conversation to end it.
asio::awaitable<void> read_messages(zk::net::WsReceiver receiver,
                                    std::shared_ptr<Handoff> handoff) {
  for (;;) {
    Incoming message = co_await next_message(receiver);
    const bool failed = !message;
    handoff->put(std::move(message));
    if (failed) break;
    co_await handoff->taken.wait();
    auto cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
  }
  zk::base::Notifier never;
  co_await never.wait();
}

class Conversation {
 public:
  Conversation(std::shared_ptr<Host> host, settings::ServerLink link, StopReceiver stop,
               std::shared_ptr<const AgentSeams> seams, zk::net::WsSender sender,
               std::shared_ptr<Handoff> handoff)
      : host_(std::move(host)),
        link_(std::move(link)),
        stop_(std::move(stop)),
        seams_(std::move(seams)),
        sender_(std::move(sender)),
        handoff_(std::move(handoff)) {}

  asio::awaitable<zk::Status> run(zk::net::VerifyingKey server_key, std::string identity_secret) {
    // 3. Hello.
    std::array<std::uint8_t, 32> nonce{};
    seams_->random(nonce);
    const DeviceToServer hello = ts::Hello{link_.device_id, zk::base::base64_encode(nonce),
                                           std::string(zk::proto::kVersionText)};
    if (auto sent = co_await send(hello); !sent) co_return sent;

    // 4. Challenge.
    auto first = co_await message_within(kStepLimit);
    if (!first) co_return zk::fail(std::move(first.error()));
    auto* challenge = std::get_if<td::Challenge>(&*first);
    if (!challenge) co_return zk::fail(unexpected(*first));

    // 5. The server's proof, then ours.
    if (!zk::net::verify_signature_base64(server_key, zk::net::challenge_message("server", nonce),
                                          challenge->server_signature))
      co_return zk::fail(zk::errors::server_identity_check_failed());
    auto server_nonce = zk::base::decode_base64(challenge->nonce);
    if (!server_nonce) co_return zk::fail(std::move(server_nonce.error()));
    auto signature =
        zk::net::sign_base64(identity_secret, zk::net::challenge_message("device", *server_nonce));
    if (!signature) co_return zk::fail(std::move(signature.error()));
    const DeviceToServer auth = ts::Auth{std::move(*signature)};
    if (auto sent = co_await send(auth); !sent) co_return sent;

    // 6. Welcome.
    auto second = co_await message_within(kStepLimit);
    if (!second) co_return zk::fail(std::move(second.error()));
    auto* welcome = std::get_if<td::Welcome>(&*second);
    if (!welcome) co_return zk::fail(unexpected(*second));
    apply_server_update(
        *host_, link_, welcome->numeric_id,
        std::optional<std::optional<settings::DevicePolicy>>(std::in_place, welcome->policy));
    host_->update_service_status(stop_, [&](HostStatus& s) {
      s.numeric_id = welcome->numeric_id;
      s.server_state = "online";
    });
    log::info("connected to {}", link_.url);
    p2p_port_ = host_->status().direct_port;
    machine_ = seams_->machine_id ? seams_->machine_id() : std::nullopt;
    const DeviceToServer info = info_message(*seams_, host_->device_kind(), machine_, p2p_port_);
    if (auto sent = co_await send(info); !sent) co_return sent;

    co_return co_await main_loop();
  }

 private:
  enum class Due { LoginCheck, Ping, Info, Silence, Message };

  // Callers name the message first: g++ 12 frees a braced temporary in a co_await expression
  // twice.
  asio::awaitable<zk::Status> send(const DeviceToServer& message) {
    return sender_.send(text_message(message));
  }

  static zk::Error unexpected(const ServerToDevice& message) {
    if (const auto* e = std::get_if<td::Error>(&message)) return zk::Error::from_text(e->message);
    return zk::Error::format("unexpected message {}", message);
  }

  // The next message, or "deadline has elapsed" when `limit` passes first.
  asio::awaitable<Incoming> message_within(Duration limit) {
    const Instant deadline = host_->clock().now() + limit;
    for (;;) {
      if (auto ready = handoff_->take()) co_return std::move(*ready);
      if (host_->clock().now() >= deadline) co_return zk::fail(deadline_elapsed());
      co_await (handoff_->arrived.wait() || host_->clock().sleep_until(deadline));
    }
  }

  asio::awaitable<zk::Status> main_loop() {
    Clock& clock = host_->clock();
    const Instant start = clock.now();
    // The first ping and login check go at once; the info timer's first tick is the info just
    // sent.
    Instant next_ping = start;
    Instant next_info = start + kInfoPeriod;
    Instant next_check = start;
    // When the last message arrived: a message waiting its turn has arrived, so silence never
    // wins over it.
    Instant last_received = start;
    std::optional<Incoming> pending;
    for (;;) {
      const Instant now = clock.now();
      if (!pending) {
        pending = handoff_->take();
        if (pending) last_received = now;
      }
      std::vector<Due> due;
      if (next_check <= now) due.push_back(Due::LoginCheck);
      if (next_ping <= now) due.push_back(Due::Ping);
      if (next_info <= now) due.push_back(Due::Info);
      if (last_received + kSilenceLimit <= now) due.push_back(Due::Silence);
      if (pending) due.push_back(Due::Message);
      if (due.empty()) {
        const Instant wake =
            std::min({next_check, next_ping, next_info, last_received + kSilenceLimit});
        co_await (handoff_->arrived.wait() || clock.sleep_until(wake));
        continue;
      }
      // Several at once: one at random.
      std::array<std::uint8_t, 1> draw{};
      seams_->random(draw);
      switch (due[draw[0] % due.size()]) {
        case Due::LoginCheck: {
          next_check += kLoginCheckPeriod;
          if (co_await login_check()) co_return zk::Status{};
          break;
        }
        case Due::Ping: {
          next_ping += kPingPeriod;
          const DeviceToServer ping = ts::Ping{};
          if (auto sent = co_await send(ping); !sent) co_return sent;
          break;
        }
        case Due::Info: {
          next_info += kInfoPeriod;
          const DeviceToServer info =
              info_message(*seams_, host_->device_kind(), machine_, p2p_port_);
          if (auto sent = co_await send(info); !sent) co_return sent;
          break;
        }
        case Due::Silence:
          co_return zk::fail(zk::Error::format(
              "no answer from the server for {}s",
              std::chrono::duration_cast<std::chrono::seconds>(kSilenceLimit).count()));
        case Due::Message: {
          Incoming message = std::move(*pending);
          pending.reset();
          if (!message) co_return zk::fail(std::move(message.error()));
          if (auto handled = co_await act_on(std::move(*message)); !handled) co_return handled;
          break;
        }
      }
    }
  }

  asio::awaitable<zk::Status> act_on(ServerToDevice message) {
    if (auto* offer = std::get_if<td::SessionOffer>(&message)) {
      const auto kind = host_->device_kind();
      if (kind == zk::proto::DeviceKind::Power || kind == zk::proto::DeviceKind::Unknown) {
        log::info(
            "refusing a session from {}: this is a power service, with nothing to "
            "connect to",
            offer->user);
        const DeviceToServer reject =
            ts::SessionReject{offer->session_id, std::string(kPowerOnlyReason)};
        co_return co_await send(reject);
      }
      auto start = RelayedStart::take(seams_->relayed_starts, kRelayedStartsAtOnce);
      if (!start) {
        log::info("refusing a session from {}: too many sessions starting", offer->user);
        const DeviceToServer reject =
            ts::SessionReject{offer->session_id, std::string(kTooManyStartsReason)};
        co_return co_await send(reject);
      }
      log::info("session offer from {} ({})", offer->user, log_form(offer->auth));
      RelayedOffer relayed{offer->session_id, offer->relay_path, offer->relay_url, offer->user,
                           offer->auth, std::make_shared<RelayedStart>(std::move(*start))};
      if (seams_->relayed_session) {
        asio::co_spawn(asio::make_strand(host_->executor()),
                       seams_->relayed_session(host_, link_, std::move(relayed)), asio::detached);
      }
    } else if (auto* error = std::get_if<td::Error>(&message)) {
      co_return zk::fail(zk::Error::from_text(error->message));
    } else if (auto* policy = std::get_if<td::Policy>(&message)) {
      log::info("the server changed what this computer may do: {}",
                log::Composed{settings::log_form(policy->policy)});
      apply_server_update(
          *host_, link_, std::nullopt,
          std::optional<std::optional<settings::DevicePolicy>>(std::in_place, policy->policy));
    } else if (auto* power = std::get_if<td::Power>(&message)) {
      log::warn("{} asked through the server to {} this computer", power->by,
                power->restart ? "restart" : "shut down");
      if (seams_->power) {
        const auto& blocking =
            host_->blocking_executor() ? host_->blocking_executor() : host_->executor();
        asio::post(blocking, [seams = seams_, restart = power->restart, by = power->by] {
          seams->power(restart, by);
        });
      }
    }
    // A pong only counts as an answer; a challenge, a welcome and unknown messages are ignored.
    co_return zk::Status{};
  }

  // Answers whether the connection ends for the login screen.
  asio::awaitable<bool> login_check() {
    if (host_->device_kind() != zk::proto::DeviceKind::Desktop) co_return false;
    const bool signed_in = seams_->signed_in ? seams_->signed_in() : true;
    if (host_->login_screen() && signed_in) {
      host_->hand_over_to_desktop();
      co_await host_->clock().sleep_for(kHandOverPause);
      co_return true;
    }
    const bool enabled = seams_->login_screen_enabled ? seams_->login_screen_enabled() : false;
    if (!signed_in && !enabled) {
      host_->end_sessions_with_notice(std::string(kNoRemoteSignIn));
      co_return true;
    }
    co_return false;
  }

  std::shared_ptr<Host> host_;
  const settings::ServerLink link_;
  const StopReceiver stop_;
  std::shared_ptr<const AgentSeams> seams_;
  zk::net::WsSender sender_;
  std::shared_ptr<Handoff> handoff_;
  std::optional<std::uint16_t> p2p_port_;
  std::optional<std::string> machine_;
};

asio::awaitable<zk::Status> converse(std::unique_ptr<Conversation> conversation,
                                     zk::net::VerifyingKey server_key,
                                     std::string identity_secret) {
  co_return co_await conversation->run(std::move(server_key), std::move(identity_secret));
}

}  // namespace

asio::awaitable<zk::Status> run_connection(std::shared_ptr<Host> host, settings::ServerLink link,
                                           StopReceiver stop,
                                           std::shared_ptr<const AgentSeams> seams) {
  // 1. Preparation.
  zk::net::install_tls_provider();
  auto server_key = zk::net::verifying_key_from_base64(link.server_key);
  if (!server_key) co_return zk::fail(std::move(server_key.error()));
  const std::string url = zk::net::websocket_url(link.url, "/ws/device");
  if (auto secure = enroll::require_secure_server(url); !secure) co_return secure;

  // 2. Connect.
  auto opened =
      co_await (zk::net::carrier::connect_websocket(url) || host->clock().sleep_for(kStepLimit));
  if (opened.index() == 1)
    co_return zk::fail(zk::Error::format("timed out connecting to {}", zk::net::loggable_url(url)));
  auto& stream = std::get<0>(opened);
  if (!stream) co_return zk::fail(std::move(stream.error()));
  auto [receiver, sender] = std::move(*stream).split();
  std::string identity_secret =
      host->with_config([](const settings::Config& config) { return config.keys.identity_secret; });

  auto handoff = std::make_shared<Handoff>();
  auto conversation = std::make_unique<Conversation>(host, std::move(link), std::move(stop), seams,
                                                     std::move(sender), handoff);
  auto ended = co_await (
      read_messages(std::move(receiver), handoff) ||
      converse(std::move(conversation), std::move(*server_key), std::move(identity_secret)));
  // The reader ends only after handing over its failure, which the conversation then reports.
  if (ended.index() == 0) co_return zk::fail(closed_by_server());
  co_return std::move(std::get<1>(ended));
}

void apply_server_update(Host& host, const settings::ServerLink& link,
                         std::optional<std::string> numeric_id,
                         std::optional<std::optional<settings::DevicePolicy>> policy) {
  // Saved only when something changed.
  auto saved = host.settings().update([&](settings::Config& config) {
    if (!config.server || config.server->device_id != link.device_id) return;
    if (numeric_id && *numeric_id != config.server->numeric_id) {
      log::info("this computer's ID is now {}", zk::proto::format_device_id(*numeric_id));
      config.server->numeric_id = std::move(*numeric_id);
    }
    if (policy && *policy != config.server->policy) config.server->policy = std::move(*policy);
  });
  if (!saved) log::warn("could not save the settings: {}", saved.error());
}

}  // namespace zorvik::host::agent
