// The controller's side of the handshake: from a freshly opened carrier to a secure channel to
// the host, proving access with a server ticket or a password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/random.hpp"
#include "zk/net/secret.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/net/ticket.hpp"
#include "zk/proto/handshake_messages.hpp"
#include "zk/proto/version.hpp"

namespace zk::net::secure {

// The credentials have constructors rather than being aggregates: g++ 12 frees a braced
// aggregate temporary twice when it stands in a co_await expression, as in
// `co_await connect(..., PasswordCredential{"..."}, ...)`.
struct TicketCredential {
  TicketCredential() = default;
  explicit TicketCredential(SignedTicket t) : ticket(std::move(t)) {}
  SignedTicket ticket;
};
// The text as the user typed it.
struct PasswordCredential {
  PasswordCredential() = default;
  explicit PasswordCredential(std::string typed) : password(std::move(typed)) {}
  std::string password;
};
using ConnectCredential = std::variant<TicketCredential, PasswordCredential>;

struct ConnectedHost {
  SecureChannel channel;
  // As received, except that the device name and the OS text are cut and cleaned for showing.
  proto::HostHello host_hello;
  // The host's Noise static public key as the handshake proved it.
  std::vector<std::uint8_t> host_key;
  proto::PeerVersion peer_version;
  proto::AccessLevel level = proto::AccessLevel::View;
};

// The host closed the connection before its first word. A host does that with an address it
// refuses before any handshake, which it does after too many wrong passwords from it; there is
// no other sign of it on the wire.
struct ClosedBeforeGreeting {
  std::string message() const { return "the host closed the connection before the handshake"; }
};

// Sets no time limit of its own; abandoning it drops the carrier. The error keeps a
// proto::HandshakeError inside for a wrong password, a rejection, a host-key mismatch and a
// version refusal. `expected_host_key`, when given, must equal the key the host proves. `random`
// gives the ephemeral key and the SPAKE2 scalars; only fuzzing and tests replace it.
boost::asio::awaitable<Result<ConnectedHost>> connect(
    Carrier carrier, std::string name, SecretKey static_key, ConnectCredential credential,
    std::optional<std::vector<std::uint8_t>> expected_host_key, RandomFill random = os_random);

}  // namespace zk::net::secure
