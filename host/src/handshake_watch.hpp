// The direct door's watch over a handshake under way: each message from the peer is awaited at
// most kHandshakeStepLimit, and once the first has proved valid (the handshake asks for the next)
// the handshake is answering the host's challenge and no newcomer takes its place (when as many
// answer already as the host takes, it is ended there instead). Once the
// handshake is over the reader only passes frames on.
#pragma once

#include <memory>

#include "zk/net/carrier.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/direct.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::direct {

struct HandshakeWatch {
  std::shared_ptr<Clock> clock;
  // The handshake's reservation while it lasts; none once it is over.
  HandshakeReservation* reservation = nullptr;
  // A message of the controller's did not come within kHandshakeStepLimit.
  bool step_timed_out = false;
};

// `inner` read under `watch`.
std::unique_ptr<zk::net::CarrierReader> watched_reader(
    std::unique_ptr<zk::net::CarrierReader> inner, std::shared_ptr<HandshakeWatch> watch);

}  // namespace zorvik::host::direct
