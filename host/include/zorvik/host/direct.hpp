// The door for controllers on the same network: a TCP listener on every IPv4 interface at the
// direct port, and one task per connection that refuses addresses with too many recent wrong
// passwords, runs the host side of the handshake within 90 seconds (10 for each message of the
// controller's) and hands the secure channel to the session engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zorvik/host/clock.hpp"
#include "zorvik/host/stop_signal.hpp"

namespace zorvik::host {

class Host;

namespace direct {

inline constexpr Duration kHandshakeLimit = std::chrono::seconds(90);
// Within it, each message of the controller's is awaited this long at most.
inline constexpr Duration kHandshakeStepLimit = std::chrono::seconds(10);
// While the port is in use, binding is tried again after this pause, for about 5 seconds.
inline constexpr Duration kBindRetry = std::chrono::milliseconds(250);
// After a failed accept (out of descriptors, say) the listener pauses instead of spinning.
inline constexpr Duration kAcceptPause = std::chrono::milliseconds(100);

// Runs until `stop` changes or its sender is gone, or until binding fails for good. Writes the
// status block's `direct_port` or `direct_error` while its stop signal is unset.
boost::asio::awaitable<void> listen(std::shared_ptr<Host> host, StopReceiver stop,
                                    std::uint16_t port);

boost::asio::awaitable<void> handle_connection(std::shared_ptr<Host> host,
                                               boost::asio::ip::tcp::socket stream,
                                               boost::asio::ip::tcp::endpoint peer);

// "1.2.3.4:5", "[::1]:5".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace direct

}  // namespace zorvik::host
