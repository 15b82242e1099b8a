// A session the server offered this computer: the relay's WebSocket, the host side of the
// handshake within 120 seconds and the session engine, as a task of its own. Password offers
// share one count of wrong passwords under the address 0.0.0.0, which no direct connection can
// have, and reserve their place in it before the handshake, so that guesses sent in parallel
// cannot pass the limit. Their handshakes under way have a cap of their own
// (kRelayedPasswordHandshakes), apart from the direct listener's per address. An offer refused by
// either limit still meets its controller on the relay, to tell it why, and checks no password.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "zk/base/error.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/host/failed_attempts.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::host {
class Host;
}

namespace zorvik::host::agent {

inline constexpr Duration kRelayHandshakeLimit = std::chrono::seconds(120);

// The one address all relayed password attempts are counted under.
boost::asio::ip::address relayed_address();

// Why a relayed password offer is refused: the host's log line, and the sentence the controller
// reads on the relay.
struct RelayedRefusal {
  std::string logged;
  std::string told;
};
RelayedRefusal relayed_refusal(Admission why);

// The session to its end: nothing when it ended well, else why it ended.
boost::asio::awaitable<zk::Status> relay_and_serve(std::shared_ptr<Host> host,
                                                   settings::ServerLink link, RelayedOffer offer);

// As relay_and_serve, logging a failure once: "relayed session with {} ended: {}".
boost::asio::awaitable<void> run_relayed_session(std::shared_ptr<Host> host,
                                                 settings::ServerLink link, RelayedOffer offer);

}  // namespace zorvik::host::agent
