// The two transport states of a finished XX handshake between fresh keys, the initiator's
// first: a secure channel's keys for tests and benchmarks that need no handshake of their own.
#pragma once

#include <cstdlib>
#include <utility>

#include "zk/net/noise_handshake.hpp"

namespace zk::net::testing {

inline std::pair<TransportState, TransportState> transport_pair() {
  const auto initiator_key = x25519_generate();
  const auto responder_key = x25519_generate();
  NoiseHandshakeConfig ic;
  ic.role = NoiseRole::kInitiator;
  ic.static_secret = initiator_key.secret.span();
  NoiseHandshakeConfig rc;
  rc.role = NoiseRole::kResponder;
  rc.static_secret = responder_key.secret.span();
  auto i = HandshakeState::create(ic);
  auto r = HandshakeState::create(rc);
  if (!i || !r) std::abort();
  for (int step = 0; step < 3; ++step) {
    auto& from = step % 2 == 0 ? *i : *r;
    auto& to = step % 2 == 0 ? *r : *i;
    auto message = from.write_message({});
    if (!message || !to.read_message(*message)) std::abort();
  }
  auto it = std::move(*i).into_transport();
  auto rt = std::move(*r).into_transport();
  if (!it || !rt) std::abort();
  return {std::move(*it), std::move(*rt)};
}

}  // namespace zk::net::testing
