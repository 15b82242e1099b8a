// Arbitrary host frames against the controller's side of the handshake, which must end with a
// result or an error, never a crash; a handshake that succeeds goes on reading session messages
// from the frames that are left. A first input byte of 'P' makes the controller type the
// harness's password (slow: one Argon2id per input); anything else offers a ticket the harness's
// server signed for this controller. An odd first byte adds the host key the server would have
// named.
#include <cstddef>
#include <cstdint>
#include <span>

#include "handshake_frames.hpp"
#include "zk/net/labels.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/net/ticket.hpp"
#include "zk/proto/codec.hpp"
#include "zk/proto/messages.hpp"

namespace {

using zk::fuzz::key_of;

std::vector<std::uint8_t> public_key(std::uint8_t fill) {
  const auto pair = zk::net::x25519_keypair_from_secret(key_of(fill).span());
  return {pair.public_key.begin(), pair.public_key.end()};
}

// Signed once: this controller's ticket to the harness's host.
const zk::net::SignedTicket& harness_ticket() {
  static const zk::net::SignedTicket ticket = [] {
    zk::net::TicketClaims claims;
    claims.session_id = "session-7";
    claims.device_id = zk::fuzz::kHarnessDevice;
    claims.ticket_subject = "fuzz@example.org";
    claims.level = zk::proto::AccessLevel::Control;
    claims.controller_key = public_key(0x22);
    claims.expires_at = zk::fuzz::kHarnessNow + 3600;
    std::vector<std::uint8_t> body = zk::proto::encode(claims);
    std::vector<std::uint8_t> message(zk::net::kTicketLabel.begin(), zk::net::kTicketLabel.end());
    message.insert(message.end(), body.begin(), body.end());
    const auto signature = zk::fuzz::harness_server().sign(message);
    return zk::net::SignedTicket{std::move(body), {signature.begin(), signature.end()}};
  }();
  return ticket;
}

boost::asio::awaitable<void> connect_one(zk::net::Carrier carrier,
                                         zk::net::secure::ConnectCredential credential,
                                         std::optional<std::vector<std::uint8_t>> expected) {
  auto host = co_await zk::net::secure::connect(std::move(carrier), "fuzz", key_of(0x22),
                                                std::move(credential), std::move(expected),
                                                zk::fuzz::fixed_random());
  if (!host) co_return;
  co_await zk::fuzz::read_session(host->channel.receiver, [](std::span<const std::uint8_t> m) {
    return zk::proto::receive_from_host(m);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zk::net::secure::ConnectCredential credential;
  if (data[0] == 'P') {
    credential = zk::net::secure::PasswordCredential(zk::fuzz::kHarnessPassword);
  } else {
    credential = zk::net::secure::TicketCredential(harness_ticket());
  }
  std::optional<std::vector<std::uint8_t>> expected;
  if (data[0] & 0x01) expected = public_key(0x11);
  zk::fuzz::run_against_frames(std::span(data + 1, size - 1), [&](zk::net::Carrier carrier) {
    return connect_one(std::move(carrier), std::move(credential), std::move(expected));
  });
  return 0;
}
