// Name lookups that a deadline or a stop can abandon. The system's resolver cannot be
// interrupted, so each lookup runs on a thread of its own and a late answer is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace zk::client::detail {

struct Resolved {
  boost::system::error_code error;
  // In the resolver's order.
  std::vector<boost::asio::ip::tcp::endpoint> endpoints;
};

// Every TCP address of `host` at `port`. Cancelled, it ends at once with "operation aborted".
boost::asio::awaitable<Resolved> resolve_name(std::string host, std::uint16_t port);

}  // namespace zk::client::detail
