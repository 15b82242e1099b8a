#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/log.hpp"
#include "zk/base/spawn.hpp"
#include "zorvik/host/direct.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::direct {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Other listeners and the connections of an ended listener may still hold the port: reusing
// the address lets a restarted listener bind beside the sessions it accepted before.
boost::system::error_code bind_all_v4(tcp::acceptor& acceptor, std::uint16_t port) {
  boost::system::error_code ec;
  if (acceptor.is_open()) acceptor.close(ec);
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace

std::string endpoint_text(const tcp::endpoint& endpoint) {
  if (endpoint.address().is_v6()) {
    return fmt::format("[{}]:{}", endpoint.address().to_string(), endpoint.port());
  }
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

asio::awaitable<void> listen(std::shared_ptr<Host> host, StopReceiver stop, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  Duration waited{};
  for (;;) {
    const boost::system::error_code ec = bind_all_v4(acceptor, port);
    if (!ec) break;
    const bool in_use = ec == asio::error::address_in_use;
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (in_use && whole_seconds <= 4 && !stop.is_set()) {
      co_await host->clock().sleep_for(kBindRetry);
      waited += kBindRetry;
      continue;
    }
    zk::log::warn(kLogTarget, "direct connections disabled: cannot listen on port {}: {}", port,
                  ec.message());
    host->update_service_status(stop, [&](HostStatus& status) {
      status.direct_error = fmt::format("port {} unavailable: {}", port, ec.message());
    });
    co_return;
  }
  boost::system::error_code local_ec;
  const std::uint16_t bound = acceptor.local_endpoint(local_ec).port();
  host->update_service_status(
      stop, [&](HostStatus& status) { status.direct_port = local_ec ? port : bound; });
  zk::log::info(kLogTarget, "accepting direct connections on port {}", local_ec ? port : bound);

  bool warned = false;
  for (;;) {
    auto next = co_await (acceptor.async_accept(kNoThrow) || stop.changed());
    if (next.index() == 1) break;
    auto [ec, socket] = std::get<0>(std::move(next));
    if (ec) {
      // Once per run of failures; the pause keeps a listener without descriptors from spinning.
      if (!warned) zk::log::warn(kLogTarget, "cannot accept a direct connection: {}", ec.message());
      warned = true;
      auto paused = co_await (host->clock().sleep_for(kAcceptPause) || stop.changed());
      if (paused.index() == 1) break;
      continue;
    }
    warned = false;
    boost::system::error_code peer_ec;
    tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;
    // Each connection on a strand of its own: the races it runs complete on one thread at a time.
    zk::base::spawn(asio::make_strand(host->executor()), kLogTarget, "a direct connection",
                    handle_connection(host, std::move(socket), peer));
  }
  boost::system::error_code ignored;
  acceptor.close(ignored);
}

}  // namespace zorvik::host::direct
