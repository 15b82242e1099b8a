// The relayed routes: a session asked of the server, then the relay's WebSocket and the
// handshake, checked against the host key the server registered.
#include <algorithm>

#include "connect_steps.hpp"
#include "zk/base/ascii.hpp"
#include "zk/base/base64.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/client/api_client.hpp"
#include "zk/client/api_requests.hpp"
#include "zk/client/device_proof.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/tls_config.hpp"
#include "zk/net/websocket.hpp"

namespace zk::client::detail {

namespace asio = boost::asio;

namespace {

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/')
    url.remove_suffix(1);
  return url;
}

// The enrolment's server is the API client's: the same text up to ASCII case and trailing '/'.
bool same_server(std::string_view enrolment_url, std::string_view base_url) {
  return base::equals_ignoring_ascii_case(without_trailing_slashes(enrolment_url),
                                          without_trailing_slashes(base_url));
}

std::optional<DeviceProof> proof_for(const Identity& identity, const std::string& base_url,
                                     const std::string& target, const Clock& clock) {
  if (!identity.enrolment || !same_server(identity.enrolment->server_url, base_url))
    return std::nullopt;
  auto proof = make_device_proof(identity.enrolment->identity_secret, identity.enrolment->device_id,
                                 target, clock.unix_seconds());
  if (!proof) return std::nullopt;
  return std::move(*proof);
}

asio::awaitable<Result<std::optional<Connection>>> need_password(SessionShared& shared) {
  shared.push_event(events::NeedPassword{});
  co_return std::optional<Connection>();
}

// After the server's answer: the access proof, the relay and the handshake.
asio::awaitable<Result<std::optional<Connection>>> through_relay(
    const ApiClient& api, SessionCreateResponse reply, std::optional<std::string> password,
    const Identity& identity, SessionShared& shared, std::shared_ptr<const Clock> clock) {
  if (!reply.ticket && !password) co_return co_await need_password(shared);
  net::secure::ConnectCredential credential =
      reply.ticket ? net::secure::ConnectCredential(net::secure::TicketCredential{*reply.ticket})
                   : net::secure::ConnectCredential(net::secure::PasswordCredential{*password});
  // Checked before the relay is dialled: a key that does not decode ends the attempt anyway.
  auto host_key = base::decode_base64(reply.device_noise_key);
  if (!host_key) co_return fail(std::move(host_key.error()));
  const std::string url = net::relay_url(api.base_url(), reply.relay_path, reply.relay_url);
  net::install_tls_provider();
  auto ws = co_await net::carrier::connect_websocket(url);
  if (!ws)
    co_return fail(
        std::move(ws.error()).context(errors::websocket_connect_context(net::loggable_url(url))));
  auto carrier = net::relay_carrier(std::move(*ws));
  co_return co_await handshake(std::move(carrier), identity, std::move(credential),
                               std::move(*host_key), *clock);
}

}  // namespace

asio::awaitable<Result<std::optional<Connection>>> connect_public_relay(
    const routes::PublicRelay& route, const Identity& identity, SessionShared& shared,
    std::shared_ptr<const Clock> clock) {
  // Without a password nothing is asked of the server at all.
  if (!route.password) co_return co_await need_password(shared);
  ApiOptions options;
  options.clock = clock;
  auto api = ApiClient::create(route.relay, std::nullopt, options);
  if (!api) co_return fail(std::move(api.error()));
  SessionRequest request{route.device, base::base64_encode(identity.noise_public), true,
                         std::nullopt};
  auto reply =
      co_await api->call_json<SessionCreateResponse>("POST", "/api/quick/sessions", request);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return co_await through_relay(*api, std::move(*reply), route.password, identity, shared,
                                   clock);
}

asio::awaitable<Result<std::optional<Connection>>> connect_server(
    const routes::Server& route, const Identity& identity, SessionShared& shared,
    std::shared_ptr<const Clock> clock) {
  ApiOptions options;
  options.clock = clock;
  auto api = ApiClient::create(route.server_url, route.token, options);
  if (!api) co_return fail(std::move(api.error()));
  SessionRequest request{route.device, base::base64_encode(identity.noise_public),
                         route.password.has_value(),
                         proof_for(identity, api->base_url(), route.device, *clock)};
  auto reply = co_await api->call_json<SessionCreateResponse>("POST", "/api/sessions", request);
  if (!reply) co_return fail(std::move(reply.error()));
  co_return co_await through_relay(*api, std::move(*reply), route.password, identity, shared,
                                   clock);
}

}  // namespace zk::client::detail
