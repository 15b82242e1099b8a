#include "zk/client/connect.hpp"

#include <algorithm>

#include "connect_steps.hpp"
#include "zk/client/session_shared.hpp"

namespace zk::client {

namespace asio = boost::asio;

asio::awaitable<Result<std::optional<Connection>>> connect_to_host(
    const ConnectRequest& request, SessionShared& shared, std::shared_ptr<const Clock> clock) {
  // Keys that did not decode would only fail later, in the handshake, with an obscure text.
  const auto& secret = request.identity.noise_private;
  const bool blank = std::all_of(secret.data(), secret.data() + secret.size(),
                                 [](std::uint8_t b) { return b == 0; });
  if (request.identity.noise_public.size() != 32 || blank)
    co_return fail(Error::from_text(std::string(kDamagedKeysText)));
  if (const auto* direct = std::get_if<routes::Direct>(&request.route))
    co_return co_await detail::connect_direct(*direct, request.identity, shared, *clock);
  if (const auto* server = std::get_if<routes::Server>(&request.route))
    co_return co_await detail::connect_server(*server, request.identity, shared, clock);
  co_return co_await detail::connect_public_relay(std::get<routes::PublicRelay>(request.route),
                                                  request.identity, shared, clock);
}

}  // namespace zk::client
