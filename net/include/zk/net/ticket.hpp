// Server-signed session tickets: the server's permission for one controller key to open one
// session on one device, with an access level and an expiry.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/base/error.hpp"
#include "zk/net/signature.hpp"
#include "zk/proto/host_records.hpp"

namespace zk::net {

struct SignedTicket {
  // "struct SignedTicket" in the web API's JSON errors.
  static constexpr std::string_view kName = "SignedTicket";
  // The encoded TicketClaims, possibly followed by the extra byte.
  std::vector<std::uint8_t> body;
  // The server's Ed25519 signature over the ticket label and the body; 64 bytes expected.
  std::vector<std::uint8_t> signature;
  bool operator==(const SignedTicket&) const = default;
};
BOOST_DESCRIBE_STRUCT(SignedTicket, (), (body, signature))

struct TicketClaims {
  std::string session_id;
  std::string device_id;
  // Written by the server; not checked.
  std::string ticket_subject;
  proto::AccessLevel level = proto::AccessLevel::View;
  // The controller's Noise static public key the ticket is bound to.
  std::vector<std::uint8_t> controller_key;
  // End of validity in Unix seconds; the second itself is still valid.
  std::int64_t expires_at = 0;
  bool operator==(const TicketClaims&) const = default;
};
BOOST_DESCRIBE_STRUCT(TicketClaims, (),
                      (session_id, device_id, ticket_subject, level, controller_key, expires_at))

struct VerifiedTicket {
  TicketClaims claims;
  std::uint8_t ticket_extra = 2;
};

// The value of the first byte after the claims: above 2 counts as 2, no byte at all as 2.
std::uint8_t ticket_extra(std::span<const std::uint8_t> after_claims);

// Current wall-clock time in whole Unix seconds; 0 before 1970.
using UnixClock = std::function<std::int64_t()>;
std::int64_t system_unix_seconds();

// Checks, in order: signature length ("malformed ticket signature"), the signature over the
// ticket label and the body ("ticket signature invalid"), the claims' encoding (the codec's
// error), then the expiry ("ticket expired"). Session, device and controller key are the
// handshake's to compare.
Result<VerifiedTicket> verify_ticket(const VerifyingKey& server_key, const SignedTicket& ticket,
                                     const UnixClock& clock = system_unix_seconds);

}  // namespace zk::net
