// The relay carrier: frames as binary WebSocket messages on a connection to the relay.
#pragma once

#include "zk/net/carrier.hpp"
#include "zk/net/websocket.hpp"

namespace zk::net {

// Splits the connection into the carrier's halves. Reading skips text, ping and pong messages;
// a Close or the end of the stream is "connection closed".
Carrier relay_carrier(WsStream stream);

}  // namespace zk::net
