// The connect step of a controller session: from its request to a secure channel to the host,
// directly over TCP or through a relay, or to a prompt for the password when one is needed.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/client/clock.hpp"
#include "zk/client/route.hpp"
#include "zk/net/secure_connect.hpp"

namespace zk::client {

struct SessionShared;

using Connection = net::secure::ConnectedHost;

inline constexpr std::string_view kNoHandshakeAnswerText =
    "the remote device did not answer (is it online?)";

// A connection; none after it posted NeedPassword; or an error that keeps a handshake error's
// kind. Abandoning it releases whatever it opened.
boost::asio::awaitable<Result<std::optional<Connection>>> connect_to_host(
    const ConnectRequest& request, SessionShared& shared, std::shared_ptr<const Clock> clock);

}  // namespace zk::client
