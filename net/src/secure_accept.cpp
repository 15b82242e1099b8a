#include "zk/net/secure_accept.hpp"

#include <utility>

#include "zk/base/log.hpp"
#include "zk/net/handshake_derive.hpp"
#include "zk/net/handshake_frames.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zk/net/labels.hpp"
#include "zk/net/spake2.hpp"
#include "zk/proto/codec.hpp"
#include "zk/proto/handshake_error.hpp"

namespace zk::net::secure {

namespace asio = boost::asio;
using proto::HandshakeError;

namespace {

constexpr const char* kLog = "zk_net::handshake";

Error handshake_error(HandshakeError e) {
  return proto::to_error(std::move(e));
}

struct Responder {
  SecureChannel channel;
  std::vector<std::uint8_t> peer_key;
};

// Noise as responder: read message 1, write message 2, read message 3, then the channel.
asio::awaitable<Result<Responder>> respond(Carrier carrier, const HostHandshakeConfig& config,
                                           std::span<const std::uint8_t> prologue,
                                           std::optional<Sha256Digest> psk) {
  NoiseHandshakeConfig noise;
  noise.pattern = psk ? NoisePattern::kXXpsk3 : NoisePattern::kXX;
  noise.role = NoiseRole::kResponder;
  noise.prologue = prologue;
  noise.static_secret = config.static_key.span();
  if (psk) noise.psk = std::span<const std::uint8_t>(*psk);
  noise.random = config.random;
  auto state = HandshakeState::create(noise);
  if (psk) wipe(psk->data(), psk->size());
  if (!state) co_return fail(std::move(state.error()));
  if (auto read = co_await read_noise_message(*carrier.reader, *state); !read) {
    co_return fail(std::move(read.error()));
  }
  if (auto sent = co_await write_noise_message(*carrier.writer, *state); !sent) {
    co_return fail(std::move(sent.error()));
  }
  if (auto read = co_await read_noise_message(*carrier.reader, *state); !read) {
    co_return fail(std::move(read.error()));
  }
  std::vector<std::uint8_t> peer_key;
  if (state->remote_static()) {
    peer_key.assign(state->remote_static()->begin(), state->remote_static()->end());
  }
  auto transport = std::move(*state).into_transport();
  if (!transport) co_return fail(std::move(transport.error()));
  SecureChannel channel = SecureChannel::create(std::move(carrier), std::move(*transport));
  // Nothing a controller sends comes near the channel's own limit.
  channel.receiver.set_message_limit(proto::kHostReceiveLimit);
  co_return Responder{std::move(channel), std::move(peer_key)};
}

asio::awaitable<Status> send_result(SecureSender& sender, const proto::HandshakeResult& result) {
  const std::vector<std::uint8_t> bytes = proto::encode_handshake_result(result);
  co_return co_await sender.send_bytes(bytes);
}

// The password step up to the verdict: the index of the confirmed slot and its SPAKE2 key.
struct ConfirmedSlot {
  std::uint8_t index = 0;
  Secret<kSpake2KeyLen> key;
};

asio::awaitable<Result<ConfirmedSlot>> check_password(Carrier& carrier,
                                                      const HostHandshakeConfig& config) {
  const std::size_t n = config.refusal ? 0 : config.slot_keys.size();
  if (n == 0) {
    const std::string reason = config.refusal.value_or("password access disabled");
    const proto::SlotVerdict disabled{std::nullopt, reason};
    if (auto sent = co_await write_handshake_frame(*carrier.writer, disabled); !sent) {
      co_return fail(std::move(sent.error()));
    }
    co_return fail(handshake_error(HandshakeError::rejected(reason)));
  }

  auto frame = co_await read_plain_frame(*carrier.reader);
  if (!frame) co_return fail(std::move(frame.error()));
  auto incoming = proto::decode_spake2_messages(*frame);
  if (!incoming) co_return fail(malformed_handshake_message(incoming.error()));
  if (incoming->size() != n) co_return fail(Error::from_text("SPAKE2 slot count mismatch"));

  std::vector<std::optional<Secret<kSpake2KeyLen>>> keys(n);
  proto::SpakeMessages outgoing;
  for (std::size_t i = 0; i < n; ++i) {
    auto exchange = Spake2::start(Spake2Side::kB, config.slot_keys[i].span(), kSpake2IdentityA,
                                  kSpake2IdentityB, config.random);
    if (!exchange) co_return fail(std::move(exchange.error()));
    outgoing.emplace_back(exchange->message().begin(), exchange->message().end());
    // A refused message only leaves this slot without a key.
    if (auto key = exchange->finish((*incoming)[i])) keys[i] = std::move(*key);
  }
  const std::vector<std::uint8_t> spake_frame = proto::encode_spake2_messages(outgoing);
  if (auto sent = co_await carrier.writer->write_frame(spake_frame); !sent) {
    co_return fail(std::move(sent.error()));
  }

  frame = co_await read_plain_frame(*carrier.reader);
  if (!frame) co_return fail(std::move(frame.error()));
  auto confirmations = proto::decode_slot_confirmations(*frame);
  if (!confirmations) co_return fail(malformed_handshake_message(confirmations.error()));

  // Every slot is compared, in constant time and without stopping at a match, so the time taken
  // tells nothing about which slot or how many bytes matched; the highest match wins.
  std::optional<std::uint8_t> matched;
  for (std::size_t i = 0; i < n; ++i) {
    if (!keys[i] || i >= confirmations->size()) continue;
    const Sha256Digest expected = derive_confirmation(keys[i]->span());
    if (equal_in_constant_time(expected, (*confirmations)[i])) {
      matched = static_cast<std::uint8_t>(i);
    }
  }
  if (!matched) {
    const proto::SlotVerdict wrong{};
    if (auto sent = co_await write_handshake_frame(*carrier.writer, wrong); !sent) {
      co_return fail(std::move(sent.error()));
    }
    co_return fail(handshake_error(HandshakeError::wrong_password()));
  }
  const proto::SlotVerdict accepted{*matched, std::nullopt};
  if (auto sent = co_await write_handshake_frame(*carrier.writer, accepted); !sent) {
    co_return fail(std::move(sent.error()));
  }
  co_return ConfirmedSlot{*matched, std::move(*keys[*matched])};
}

}  // namespace

Result<VerifiedTicket> check_ticket_claims(const TicketCheck& check, const SignedTicket& ticket,
                                           std::span<const std::uint8_t> controller_key) {
  auto verified = verify_ticket(check.server_key, ticket, check.clock);
  if (!verified) return fail(std::move(verified.error()));
  const TicketClaims& claims = verified->claims;
  if (claims.device_id != check.device_id) {
    return fail(Error::from_text("ticket is for another device"));
  }
  if (check.session_id && claims.session_id != *check.session_id) {
    return fail(Error::from_text("ticket is for another session"));
  }
  if (claims.controller_key.size() != controller_key.size() ||
      !equal_in_constant_time(claims.controller_key, controller_key)) {
    return fail(Error::from_text("ticket not bound to this controller key"));
  }
  return verified;
}

asio::awaitable<Result<AcceptedPeer>> accept(Carrier carrier, HostHandshakeConfig config) {
  if (config.slot_keys.size() > proto::kMaxPasswordSlots) {
    co_return fail(Error::format("a host offers at most {} password slots, not {}",
                                 proto::kMaxPasswordSlots, config.slot_keys.size()));
  }
  proto::HostHello hello;
  hello.device_name = config.device_name;
  hello.os = config.os;
  hello.slot_count = config.refusal ? 0 : static_cast<std::uint8_t>(config.slot_keys.size());
  hello.ticket_access = config.ticket_check.has_value();
  hello.salt = config.salt;
  hello.protocol = config.hello_protocol;
  const std::vector<std::uint8_t> own_frame =
      config.announced_version
          ? proto::HostHello::encode_with_version(hello, *config.announced_version)
          : proto::encode(hello);
  if (auto sent = co_await carrier.writer->write_frame(own_frame); !sent) {
    co_return fail(std::move(sent.error()));
  }

  auto controller_frame = co_await read_plain_frame(*carrier.reader);
  if (!controller_frame) co_return fail(std::move(controller_frame.error()));
  auto controller = proto::decode_client_hello_frame(*controller_frame);
  if (!controller) co_return fail(malformed_handshake_message(controller.error()));
  auto peer = proto::decide_peer_version(controller->hello.protocol, controller->version);
  if (!peer) co_return fail(handshake_error(peer.error()));
  const Sha256Digest prologue = derive_prologue(own_frame, *controller_frame);
  // The controller chose these texts before proving anything; they reach logs and the screen.
  std::string peer_name = sanitize_peer_name(controller->hello.name);
  sanitize_peer_version(*peer);

  if (const auto* offered = std::get_if<proto::TicketAuth>(&controller->hello.auth)) {
    if (!config.ticket_check) {
      co_return fail(handshake_error(HandshakeError::rejected("ticket access not configured")));
    }
    const SignedTicket ticket{offered->body, offered->signature};
    auto responder = co_await respond(std::move(carrier), config, prologue, std::nullopt);
    if (!responder) co_return fail(std::move(responder.error()));
    auto verified = check_ticket_claims(*config.ticket_check, ticket, responder->peer_key);
    if (!verified) {
      const std::string reason = verified.error().short_text();
      log::debug(kLog, "ticket refused: {}", reason);
      // The controller learns why; whether it hears it or not, the handshake ends the same.
      const proto::HandshakeResult rejected = proto::HandshakeRejected{reason};
      (void)co_await send_result(responder->channel.sender, rejected);
      co_return fail(handshake_error(HandshakeError::rejected(reason)));
    }
    const proto::AccessLevel level = verified->claims.level;
    const proto::HandshakeResult accepted = proto::HandshakeAccepted{level};
    if (auto sent = co_await send_result(responder->channel.sender, accepted); !sent) {
      co_return fail(std::move(sent.error()));
    }
    co_return AcceptedPeer{std::move(responder->channel),
                           std::move(peer_name),
                           std::move(responder->peer_key),
                           std::move(*peer),
                           std::move(verified->claims.ticket_subject),
                           PeerAuth::ticket(),
                           level,
                           verified->ticket_extra};
  }

  auto slot = co_await check_password(carrier, config);
  if (!slot) co_return fail(std::move(slot.error()));
  Sha256Digest psk = derive_psk(slot->key.span());
  auto responder = co_await respond(std::move(carrier), config, prologue, psk);
  wipe(psk.data(), psk.size());
  if (!responder) co_return fail(std::move(responder.error()));
  const proto::HandshakeResult accepted = proto::HandshakeAccepted{config.password_level};
  if (auto sent = co_await send_result(responder->channel.sender, accepted); !sent) {
    co_return fail(std::move(sent.error()));
  }
  co_return AcceptedPeer{std::move(responder->channel),
                         std::move(peer_name),
                         std::move(responder->peer_key),
                         std::move(*peer),
                         std::nullopt,
                         PeerAuth::password(slot->index),
                         config.password_level,
                         2};
}

}  // namespace zk::net::secure
