#include "zorvik/host/agent/relayed_session.hpp"

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "agent_log.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/net/signature.hpp"
#include "zk/net/tls_config.hpp"
#include "zk/net/websocket.hpp"
#include "zk/proto/handshake_error.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::agent {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

boost::asio::ip::address relayed_address() {
  return boost::asio::ip::address_v4::any();
}

RelayedRefusal relayed_refusal(Admission why) {
  if (why == Admission::TooManyFailures) {
    return {"too many wrong passwords through the server in the last minute; refusing for now",
            "This computer takes no passwords through the server for now: too many wrong ones "
            "came in the last minute. Try again in a minute."};
  }
  return {"too many password handshakes through the server under way; refusing for now",
          "This computer is checking as many passwords through the server as it takes at once. "
          "Try again in a moment."};
}

asio::awaitable<zk::Status> relay_and_serve(std::shared_ptr<Host> host, settings::ServerLink link,
                                            RelayedOffer offer) {
  auto server_key = zk::net::verifying_key_from_base64(link.server_key);
  if (!server_key) co_return zk::fail(std::move(server_key.error()));

  const bool password = offer.access == AuthKind::Password;
  std::optional<HandshakeReservation> reservation;
  std::optional<zk::net::secure::TicketCheck> ticket;
  // A refused controller is still met on the relay, and reads there why: otherwise it would wait
  // for a host that never comes and read that it did not answer.
  std::optional<RelayedRefusal> refusal;
  if (password) {
    auto reserved = host->reserve_relayed_handshake(relayed_address());
    if (reserved) {
      reservation.emplace(std::move(*reserved));
    } else {
      refusal = relayed_refusal(reserved.error());
    }
  } else {
    ticket.emplace(link.device_id, offer.session_id, std::move(*server_key));
  }
  auto config = host->host_config(std::move(ticket), password && !refusal);
  if (!config) co_return zk::fail(std::move(config.error()));
  if (refusal) config->refusal = refusal->told;

  const std::string url = zk::net::relay_url(link.url, offer.relay_path, offer.relay_url);
  zk::net::install_tls_provider();
  auto ws = co_await zk::net::carrier::connect_websocket(url);
  if (!ws) {
    co_return zk::fail(
        std::move(ws.error())
            .context(zk::errors::websocket_connect_context(zk::net::loggable_url(url))));
  }
  zk::net::Carrier carrier = zk::net::relay_carrier(std::move(*ws));
  auto outcome = co_await (zk::net::secure::accept(std::move(carrier), std::move(*config)) ||
                           host->clock().sleep_for(kRelayHandshakeLimit));
  if (outcome.index() == 1) co_return zk::fail(zk::Error::from_text("handshake timed out"));
  auto accepted = std::get<0>(std::move(outcome));
  if (refusal) co_return zk::fail(zk::Error::from_text(refusal->logged));
  if (!accepted) {
    const auto* kind = zk::proto::find_handshake_error(accepted.error());
    if (reservation && kind && kind->is<zk::proto::HandshakeError::WrongPassword>())
      reservation->wrong_password();
    co_return zk::fail(std::move(accepted.error()));
  }
  reservation.reset();
  offer.start.reset();
  std::string via = fmt::format(
      "via server ({})", zk::net::sanitize_peer_text(offer.user, zk::net::kMaxLoggedPeerChars));
  co_return co_await host->seams().run_session(host, std::move(*accepted), std::move(via));
}

asio::awaitable<void> run_relayed_session(std::shared_ptr<Host> host, settings::ServerLink link,
                                          RelayedOffer offer) {
  const std::string user = offer.user;
  auto ended = co_await relay_and_serve(std::move(host), std::move(link), std::move(offer));
  if (!ended) log::info("relayed session with {} ended: {}", user, ended.error());
}

}  // namespace zorvik::host::agent
