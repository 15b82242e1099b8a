// The pieces of the connect step, one source file per route.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/client/connect.hpp"

namespace zk::client::detail {

// Without a password it posts NeedPassword and yields none: no host is dialed, so none counts
// an attempt that the person never made.
boost::asio::awaitable<Result<std::optional<Connection>>> connect_direct(
    const routes::Direct& route, const Identity& identity, SessionShared& shared,
    const Clock& clock);

// The relayed routes; with a password still needed they post NeedPassword and yield none.
boost::asio::awaitable<Result<std::optional<Connection>>> connect_public_relay(
    const routes::PublicRelay& route, const Identity& identity, SessionShared& shared,
    std::shared_ptr<const Clock> clock);
boost::asio::awaitable<Result<std::optional<Connection>>> connect_server(
    const routes::Server& route, const Identity& identity, SessionShared& shared,
    std::shared_ptr<const Clock> clock);

// The handshake on an open carrier, given up after 45 s.
boost::asio::awaitable<Result<std::optional<Connection>>> handshake(
    net::Carrier carrier, const Identity& identity, net::secure::ConnectCredential credential,
    std::optional<std::vector<std::uint8_t>> expected_host_key, const Clock& clock);

}  // namespace zk::client::detail
