// The host's side of the handshake: announces the host, checks the controller's server ticket
// or runs the password proof over the host's password slots, and completes Noise as responder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/random.hpp"
#include "zk/net/secret.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/net/signature.hpp"
#include "zk/net/ticket.hpp"
#include "zk/proto/handshake_messages.hpp"
#include "zk/proto/version.hpp"

namespace zk::net::secure {

// TicketCheck and HostHandshakeConfig have constructors rather than being aggregates, for the
// reason given at the credentials in secure_connect.hpp.
struct TicketCheck {
  TicketCheck(std::string device, std::optional<std::string> session, VerifyingKey key,
              UnixClock unix_clock = system_unix_seconds)
      : device_id(std::move(device)),
        session_id(std::move(session)),
        server_key(std::move(key)),
        clock(std::move(unix_clock)) {}

  // A ticket's device ID must equal it.
  std::string device_id;
  // When present, a ticket's session ID must equal it.
  std::optional<std::string> session_id;
  VerifyingKey server_key;
  UnixClock clock = system_unix_seconds;
};

struct HostHandshakeConfig {
  HostHandshakeConfig() = default;

  std::string device_name;
  std::string os;
  // Slot 0 the current one-time password's key, slot 1 the unattended password's; at most
  // proto::kMaxPasswordSlots, none when this connection takes no password.
  std::vector<SecretKey> slot_keys;
  SecretKey static_key;
  std::optional<TicketCheck> ticket_check;
  std::array<std::uint8_t, proto::kSaltLen> salt{};
  proto::AccessLevel password_level = proto::AccessLevel::Control;
  // Given, the host offers no password slot and a password-bearing controller reads this, why it
  // is refused, where it would have proved its password.
  std::optional<std::string> refusal;
  // The ephemeral key and the SPAKE2 scalars; only fuzzing and tests replace it.
  RandomFill random = os_random;
  // What the hello announces: this program's version, or (tests playing an older host) a hello
  // of that protocol with no version after it.
  std::optional<proto::VersionInfo> announced_version = proto::VersionInfo::current();
  std::uint16_t hello_protocol = proto::kHelloProtocol;
};

struct PeerAuth {
  enum class Kind : std::uint8_t { Ticket, Password };
  Kind kind = Kind::Ticket;
  // The slot whose confirmation matched, for password access.
  std::uint8_t slot = 0;

  static PeerAuth ticket() { return {Kind::Ticket, 0}; }
  static PeerAuth password(std::uint8_t slot) { return {Kind::Password, slot}; }
  bool operator==(const PeerAuth&) const = default;
};

struct AcceptedPeer {
  SecureChannel channel;
  // The controller's name, cut and cleaned for showing.
  std::string peer_name;
  std::vector<std::uint8_t> peer_key;
  // Its version text cut and cleaned the same way.
  proto::PeerVersion peer_version;
  std::optional<std::string> ticket_subject;
  PeerAuth auth;
  proto::AccessLevel level = proto::AccessLevel::View;
  std::uint8_t ticket_extra = 2;
};

// Sets no time limit of its own; abandoning it drops the carrier. The error keeps a
// proto::HandshakeError inside for its kinds; callers count a failed password attempt exactly
// for WrongPassword.
boost::asio::awaitable<Result<AcceptedPeer>> accept(Carrier carrier, HostHandshakeConfig config);

// The ticket's claims and extra byte, or an error whose text is the reason for refusing it.
Result<VerifiedTicket> check_ticket_claims(const TicketCheck& check, const SignedTicket& ticket,
                                           std::span<const std::uint8_t> controller_key);

}  // namespace zk::net::secure
