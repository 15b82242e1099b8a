#include "zk/net/ticket.hpp"

#include <algorithm>
#include <chrono>

#include "zk/net/labels.hpp"
#include "zk/proto/codec.hpp"

namespace zk::net {

std::uint8_t ticket_extra(std::span<const std::uint8_t> after_claims) {
  if (after_claims.empty()) return 2;
  return std::min<std::uint8_t>(after_claims.front(), 2);
}

std::int64_t system_unix_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

Result<VerifiedTicket> verify_ticket(const VerifyingKey& server_key, const SignedTicket& ticket,
                                     const UnixClock& clock) {
  if (ticket.signature.size() != kEd25519SignatureLen) {
    return fail(Error::from_text("malformed ticket signature"));
  }
  std::vector<std::uint8_t> signed_message;
  signed_message.reserve(kTicketLabel.size() + ticket.body.size());
  signed_message.insert(signed_message.end(), kTicketLabel.begin(), kTicketLabel.end());
  signed_message.insert(signed_message.end(), ticket.body.begin(), ticket.body.end());
  if (!server_key.verify(signed_message, std::span<const std::uint8_t, kEd25519SignatureLen>(
                                             ticket.signature.data(), kEd25519SignatureLen))) {
    return fail(Error::from_text("ticket signature invalid"));
  }
  auto decoded = proto::decode_prefix<TicketClaims>(ticket.body);
  if (!decoded) return fail(proto::to_error(decoded.error()));
  VerifiedTicket verified{
      .claims = std::move(decoded->value),
      .ticket_extra = ticket_extra(std::span(ticket.body).subspan(decoded->consumed)),
  };
  const std::int64_t now = std::max<std::int64_t>(0, clock());
  if (verified.claims.expires_at < now) return fail(Error::from_text("ticket expired"));
  return verified;
}

}  // namespace zk::net
