#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "handshake_watch.hpp"
#include "zk/base/log.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/proto/handshake_error.hpp"
#include "zorvik/host/direct.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::direct {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> handle_connection(std::shared_ptr<Host> host, tcp::socket stream,
                                        tcp::endpoint peer) {
  const std::string who = endpoint_text(peer);
  const asio::ip::address address = peer.address();
  std::optional<HandshakeReservation> reservation;
  if (auto reserved = host->reserve_handshake(address)) {
    reservation.emplace(std::move(*reserved));
  } else {
    // Closed before the host says a word; the host state logs refusals once per run.
    co_return;
  }
  auto config = host->host_config(std::nullopt, true);
  if (!config) {
    zk::log::error(kLogTarget, "host config: {}", config.error());
    co_return;
  }
  auto watch = std::make_shared<HandshakeWatch>(HandshakeWatch{host->seams().clock, &*reservation});
  zk::net::Carrier carrier = zk::net::Carrier::direct(std::move(stream));
  carrier.reader = watched_reader(std::move(carrier.reader), watch);
  // Named before the wait: g++ 12 mishandles temporaries in a co_await expression.
  std::shared_ptr<zk::base::Notifier> dropped = reservation->dropped();
  auto outcome = co_await (zk::net::secure::accept(std::move(carrier), std::move(*config)) ||
                           host->clock().sleep_for(kHandshakeLimit) || dropped->wait());
  watch->reservation = nullptr;
  // Connections that prove nothing are folded into runs in the log: a flood of them would
  // otherwise write a line each.
  using zk::log::Level;
  if (outcome.index() == 1) {
    // Not counted: a slow network is no wrong password.
    host->log_unproved_handshake(Level::Info, fmt::format("handshake with {} timed out", who));
    co_return;
  }
  if (outcome.index() == 2) {
    host->log_unproved_handshake(
        Level::Debug, fmt::format("handshake with {} dropped for a newer connection", who));
    co_return;
  }
  auto accepted = std::get<0>(std::move(outcome));
  if (!accepted && watch->step_timed_out) {
    host->log_unproved_handshake(
        Level::Info, fmt::format("handshake with {} timed out: {}", who, accepted.error()));
    co_return;
  }
  if (!accepted) {
    const auto* kind = zk::proto::find_handshake_error(accepted.error());
    if (kind && kind->is<zk::proto::HandshakeError::WrongPassword>()) {
      // Each a guess, and the guesses are bounded: every one is written.
      reservation->wrong_password();
      zk::log::info(kLogTarget, "handshake with {} failed: {}", who, accepted.error());
      co_return;
    }
    host->log_unproved_handshake(
        Level::Info, fmt::format("handshake with {} failed: {}", who, accepted.error()));
    co_return;
  }
  reservation.reset();
  std::string via = fmt::format("direct from {}", address.to_string());
  auto ended = co_await host->seams().run_session(host, std::move(*accepted), std::move(via));
  if (!ended) zk::log::info(kLogTarget, "session with {} ended: {}", who, ended.error());
}

}  // namespace zorvik::host::direct
