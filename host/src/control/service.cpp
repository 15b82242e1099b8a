#include "zorvik/host/control/service.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>

#include "zk/base/log.hpp"
#include "zk/net/await_on.hpp"
#include "zorvik/host/control/commands.hpp"
#include "zorvik/host/control/peer_check.hpp"
#include "zorvik/host/control/refusal_runs.hpp"
#include "zorvik/host/control/request_line.hpp"
#include "zorvik/host/direct.hpp"
#include "zorvik/host/enroll/server_enrolment.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// What the listener shares with the checks it started. The checks have a thread of their own:
// on the pool for blocking work they would wait behind the sessions' file work, and a session
// stuck in it would shut out the session bar.
struct Door {
  std::atomic<std::size_t> waiting{0};
  RefusalRuns refusals;
  asio::thread_pool checks{1};
};

asio::awaitable<bool> check_peer(std::shared_ptr<const ServiceParts> parts, tcp::endpoint peer,
                                 std::uint16_t listen_port) {
  co_return parts->peer_is_local_user(peer, listen_port);
}

// The peer check runs on the door's own thread, away from the accepting loop and from the
// connections being served; an admitted peer is then served on the strand this runs on.
asio::awaitable<void> check_then_serve(tcp::socket socket, tcp::endpoint peer,
                                       std::uint16_t listen_port, std::shared_ptr<Host> host,
                                       std::shared_ptr<const ServiceParts> parts,
                                       std::shared_ptr<Door> door) {
  const bool admitted =
      co_await zk::net::await_on(door->checks.get_executor(), check_peer(parts, peer, listen_port));
  --door->waiting;
  if (!admitted) {
    door->refusals.refused(direct::endpoint_text(peer), host->clock().now());
    co_return;
  }
  co_await serve_connection(std::move(socket), std::move(host), std::move(parts));
}

}  // namespace

bool is_loopback_peer(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  return address.to_v6() == asio::ip::address_v6::loopback();
}

asio::awaitable<void> listen(tcp::acceptor listener, HostSource hosts,
                             std::shared_ptr<const ServiceParts> parts) {
  boost::system::error_code ec;
  const tcp::endpoint local = listener.local_endpoint(ec);
  const std::uint16_t listen_port = ec ? kControlPort : local.port();
  auto door = std::make_shared<Door>();
  for (;;) {
    auto [accept_ec, socket] = co_await listener.async_accept(kNoThrow);
    if (accept_ec) {
      if (!listener.is_open()) co_return;
      // Out of descriptors, say: a short pause keeps the loop from spinning.
      if (auto host = hosts()) {
        co_await host->clock().sleep_for(direct::kAcceptPause);
      } else {
        asio::steady_timer pause(listener.get_executor(), direct::kAcceptPause);
        co_await pause.async_wait(kNoThrow);
      }
      continue;
    }
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec || !is_loopback_peer(peer.address())) continue;
    // Between shares there is nobody to serve: the connection is closed unanswered.
    std::shared_ptr<Host> host = hosts();
    if (!host) continue;
    // A flood of connections waits for its checks in a bounded queue; beyond it a connection is
    // closed unchecked, a refusal like any other.
    if (door->waiting.load() >= kChecksWaiting) {
      door->refusals.refused(direct::endpoint_text(peer), host->clock().now());
      continue;
    }
    ++door->waiting;
    asio::co_spawn(
        asio::make_strand(listener.get_executor()),
        check_then_serve(std::move(socket), peer, listen_port, std::move(host), parts, door),
        asio::detached);
  }
}

asio::awaitable<void> serve_connection(tcp::socket stream, std::shared_ptr<Host> host,
                                       std::shared_ptr<const ServiceParts> parts) {
  std::string buffer;
  for (;;) {
    // A line longer than the limit fills the buffer without a line feed and ends the connection.
    auto read =
        co_await (asio::async_read_until(stream, asio::dynamic_buffer(buffer, kMaxRequestLine + 1),
                                         '\n', kNoThrow) ||
                  host->clock().sleep_for(kIdleLimit));
    if (read.index() == 1) break;
    auto [ec, size] = std::get<0>(read);
    bool ended = true;
    if (ec == asio::error::eof && !buffer.empty()) {
      // The stream's last line, without a line feed.
      ended = false;
      size = buffer.size();
    } else if (ec) {
      break;
    }
    const auto request =
        parse_request_line(std::string_view(buffer).substr(0, ended ? size - 1 : size), ended);
    if (!request) break;
    std::string command(request->command);
    std::string argument(request->argument);
    buffer.erase(0, size);

    const Answer answer =
        co_await run_command(host, parts->enrolment, std::move(command), std::move(argument));
    std::string reply = reply_text(*host, answer);
    reply += '\n';
    auto [write_ec, written] = co_await asio::async_write(stream, asio::buffer(reply), kNoThrow);
    if (write_ec) co_return;
    if (!ended) break;
  }
  boost::system::error_code ignored;
  stream.shutdown(tcp::socket::shutdown_send, ignored);
}

ControlService service(ServiceParts parts) {
  auto shared = std::make_shared<const ServiceParts>(std::move(parts));
  return [shared](tcp::acceptor listener, HostSource hosts) {
    return listen(std::move(listener), std::move(hosts), shared);
  };
}

ServiceParts default_service_parts() {
  ServiceParts parts;
  parts.enrolment = enroll::server_enrolment();
  parts.peer_is_local_user = [](const tcp::endpoint& peer, std::uint16_t listen_port) {
    return control_peer_is_local_user(peer, listen_port);
  };
  return parts;
}

}  // namespace zorvik::host::control
