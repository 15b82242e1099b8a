#include "zk/net/secure_connect.hpp"

#include <system_error>
#include <utility>

#include <boost/asio/error.hpp>

#include "zk/base/log.hpp"
#include "zk/net/handshake_derive.hpp"
#include "zk/net/handshake_frames.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zk/net/labels.hpp"
#include "zk/net/one_time_code.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/spake2.hpp"
#include "zk/proto/handshake_error.hpp"

namespace zk::net::secure {

namespace asio = boost::asio;
using proto::HandshakeError;

namespace {

constexpr const char* kLog = "zk_net::handshake";

Error handshake_error(HandshakeError e) {
  return proto::to_error(std::move(e));
}

// Runs the password step up to the verdict and gives the pre-shared key of the confirmed slot.
asio::awaitable<Result<Sha256Digest>> prove_password(Carrier& carrier,
                                                     const proto::HostHello& hello,
                                                     const std::string& typed,
                                                     const RandomFill& random) {
  const std::size_t n = hello.slot_count;
  if (n == 0) {
    auto verdict = co_await read_handshake_frame(*carrier.reader);
    if (!verdict) co_return fail(std::move(verdict.error()));
    co_return fail(handshake_error(
        HandshakeError::rejected(verdict->reason.value_or("password access disabled"))));
  }

  const std::string password = normalize_password(typed);
  auto key = password_key(password, hello.salt);
  if (!key) co_return fail(std::move(key.error()));

  std::vector<Spake2> exchanges;
  proto::SpakeMessages outgoing;
  exchanges.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto exchange =
        Spake2::start(Spake2Side::kA, key->span(), kSpake2IdentityA, kSpake2IdentityB, random);
    if (!exchange) co_return fail(std::move(exchange.error()));
    outgoing.emplace_back(exchange->message().begin(), exchange->message().end());
    exchanges.push_back(std::move(*exchange));
  }
  const std::vector<std::uint8_t> spake_frame = proto::encode_spake2_messages(outgoing);
  if (auto sent = co_await carrier.writer->write_frame(spake_frame); !sent) {
    co_return fail(std::move(sent.error()));
  }

  auto frame = co_await read_plain_frame(*carrier.reader);
  if (!frame) co_return fail(std::move(frame.error()));
  auto incoming = proto::decode_spake2_messages(*frame);
  if (!incoming) co_return fail(malformed_handshake_message(incoming.error()));
  if (incoming->size() != n) co_return fail(Error::from_text("SPAKE2 slot count mismatch"));

  std::vector<Secret<kSpake2KeyLen>> slot_keys;
  proto::SlotConfirmations confirmations;
  for (std::size_t i = 0; i < n; ++i) {
    auto slot_key = exchanges[i].finish((*incoming)[i]);
    if (!slot_key) co_return fail(handshake_error(HandshakeError::wrong_password()));
    const Sha256Digest confirmation = derive_confirmation(slot_key->span());
    confirmations.push_back(confirmation);
    slot_keys.push_back(std::move(*slot_key));
  }
  const std::vector<std::uint8_t> confirmation_frame =
      proto::encode_slot_confirmations(confirmations);
  if (auto sent = co_await carrier.writer->write_frame(confirmation_frame); !sent) {
    co_return fail(std::move(sent.error()));
  }

  auto verdict = co_await read_handshake_frame(*carrier.reader);
  if (!verdict) co_return fail(std::move(verdict.error()));
  if (!verdict->slot) {
    if (verdict->reason)
      co_return fail(handshake_error(HandshakeError::rejected(*verdict->reason)));
    co_return fail(handshake_error(HandshakeError::wrong_password()));
  }
  if (*verdict->slot >= n) co_return fail(Error::from_text("invalid slot"));
  co_return derive_psk(slot_keys[*verdict->slot].span());
}

// The stream's end came in order (no reset, no failure of this side).
bool ended_cleanly(const Error& error) {
  const auto* code = error.find_component<std::error_code>();
  const boost::system::error_code eof = asio::error::eof;
  return code != nullptr && *code == static_cast<std::error_code>(eof);
}

bool same_key(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && equal_in_constant_time(a, b);
}

}  // namespace

asio::awaitable<Result<ConnectedHost>> connect(
    Carrier carrier, std::string name, SecretKey static_key, ConnectCredential credential,
    std::optional<std::vector<std::uint8_t>> expected_host_key, RandomFill random) {
  auto host_frame = co_await read_plain_frame(*carrier.reader);
  if (!host_frame && ended_cleanly(host_frame.error()))
    co_return fail(Error::from_component(ClosedBeforeGreeting{}));
  if (!host_frame) co_return fail(std::move(host_frame.error()));
  auto host = proto::decode_host_hello_frame(*host_frame);
  if (!host) co_return fail(malformed_handshake_message(host.error()));
  auto peer = proto::decide_peer_version(host->hello.protocol, host->version);
  if (!peer) co_return fail(handshake_error(peer.error()));
  // The host chose these texts before proving anything; they reach logs and the screen.
  sanitize_peer_version(*peer);
  host->hello.device_name = sanitize_peer_name(host->hello.device_name);
  host->hello.os = sanitize_peer_text(host->hello.os, kMaxPeerOsChars);

  const auto* password = std::get_if<PasswordCredential>(&credential);
  // Each slot lets the host test one more guess of the typed password offline; an honest host
  // offers at most two.
  if (password && host->hello.slot_count > proto::kMaxPasswordSlots) {
    co_return fail(Error::format("the host offers {} password slots; at most {} are allowed",
                                 host->hello.slot_count, proto::kMaxPasswordSlots));
  }

  proto::ClientHello hello;
  hello.protocol = host->version ? proto::kHelloProtocol : host->hello.protocol;
  hello.name = std::move(name);
  if (const auto* ticket = std::get_if<TicketCredential>(&credential)) {
    hello.auth = proto::TicketAuth{ticket->ticket.body, ticket->ticket.signature};
  } else {
    hello.auth = proto::PasswordAuth{};
  }
  const std::vector<std::uint8_t> own_frame =
      proto::ClientHello::encode_with_version(hello, proto::VersionInfo::current());
  if (auto sent = co_await carrier.writer->write_frame(own_frame); !sent) {
    co_return fail(std::move(sent.error()));
  }
  const Sha256Digest prologue = derive_prologue(*host_frame, own_frame);

  NoiseHandshakeConfig noise;
  noise.role = NoiseRole::kInitiator;
  noise.prologue = prologue;
  noise.static_secret = static_key.span();
  Sha256Digest psk{};
  if (password) {
    auto proved = co_await prove_password(carrier, host->hello, password->password, random);
    if (!proved) co_return fail(std::move(proved.error()));
    psk = *proved;
    noise.pattern = NoisePattern::kXXpsk3;
    noise.psk = std::span<const std::uint8_t>(psk);
  } else {
    noise.pattern = NoisePattern::kXX;
  }
  noise.random = random;
  auto state = HandshakeState::create(noise);
  wipe(psk.data(), psk.size());
  if (!state) co_return fail(std::move(state.error()));
  if (auto sent = co_await write_noise_message(*carrier.writer, *state); !sent) {
    co_return fail(std::move(sent.error()));
  }
  if (auto read = co_await read_noise_message(*carrier.reader, *state); !read) {
    co_return fail(std::move(read.error()));
  }

  std::vector<std::uint8_t> host_key;
  if (state->remote_static()) {
    host_key.assign(state->remote_static()->begin(), state->remote_static()->end());
  }
  if (expected_host_key && !same_key(*expected_host_key, host_key)) {
    co_return fail(handshake_error(HandshakeError::host_key_mismatch()));
  }
  if (auto sent = co_await write_noise_message(*carrier.writer, *state); !sent) {
    co_return fail(std::move(sent.error()));
  }
  auto transport = std::move(*state).into_transport();
  if (!transport) co_return fail(std::move(transport.error()));
  SecureChannel channel = SecureChannel::create(std::move(carrier), std::move(*transport));

  // After a confirmed slot the password was right: a failure here is the connection's, and is
  // reported as such rather than as a wrong password.
  auto verdict_bytes = co_await channel.receiver.recv_bytes();
  if (!verdict_bytes) co_return fail(std::move(verdict_bytes.error()));
  auto verdict = proto::decode_handshake_result(*verdict_bytes);
  if (!verdict) co_return fail(proto::to_error(verdict.error()));
  if (const auto* rejected = std::get_if<proto::HandshakeRejected>(&*verdict)) {
    co_return fail(handshake_error(HandshakeError::rejected(rejected->reason)));
  }
  const auto level = std::get<proto::HandshakeAccepted>(*verdict).level;
  log::debug(kLog, "connected to {}", proto::describe_peer_version(*peer));
  co_return ConnectedHost{std::move(channel), std::move(host->hello), std::move(host_key),
                          std::move(*peer), level};
}

}  // namespace zk::net::secure
