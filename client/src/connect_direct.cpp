// The direct route: one TCP connection to the typed address, then the password handshake.
#include "connect_steps.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "host_refusal.hpp"
#include "resolve_name.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/client/deadline.hpp"
#include "zk/client/session_options.hpp"
#include "zk/client/session_shared.hpp"

namespace zk::client::detail {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

Error from_code(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return os_error(ec.value());
  return Error::from_text(ec.message());
}

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// "name:port", "1.2.3.4:port" or "[v6]:port"; anything else names no port to dial.
Result<HostPort> split_address(std::string_view address) {
  std::string_view host;
  std::string_view port;
  if (!address.empty() && address.front() == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return fail(Error::from_text("invalid socket address"));
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || address.find(':') != colon)
      return fail(Error::from_text("invalid socket address"));
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
    return fail(Error::from_text("invalid port value"));
  return HostPort{std::string(host), static_cast<std::uint16_t>(value)};
}

// Every address the text names, in the resolver's order.
asio::awaitable<Result<std::vector<tcp::endpoint>>> endpoints_of(const HostPort& target) {
  boost::system::error_code address_ec;
  const auto address = asio::ip::make_address(target.host, address_ec);
  if (!address_ec) co_return std::vector<tcp::endpoint>{tcp::endpoint(address, target.port)};
  auto found = co_await resolve_name(target.host, target.port);
  if (found.error) co_return fail(from_code(found.error));
  if (found.endpoints.empty()) co_return fail(Error::from_text("could not resolve to any address"));
  co_return std::move(found.endpoints);
}

// The name being looked up while the lookup runs, for the deadline's text.
struct Attempt {
  std::optional<std::string> resolving;
};

asio::awaitable<Result<tcp::socket>> open_tcp(std::string address, Attempt& attempt) {
  auto target = split_address(address);
  if (!target) co_return fail(std::move(target.error()));
  attempt.resolving = target->host;
  auto endpoints = co_await endpoints_of(*target);
  // A lookup cut short by the deadline ends here too: the name stays for the deadline's text.
  if (!endpoints) co_return fail(std::move(endpoints.error()));
  attempt.resolving.reset();
  boost::system::error_code last;
  for (const auto& endpoint : *endpoints) {
    tcp::socket socket(co_await asio::this_coro::executor);
    auto [ec] = co_await socket.async_connect(endpoint, kNoThrow);
    if (!ec) co_return std::move(socket);
    last = ec;
  }
  co_return fail(from_code(last));
}

}  // namespace

asio::awaitable<Result<std::optional<Connection>>> connect_direct(const routes::Direct& route,
                                                                  const Identity& identity,
                                                                  SessionShared& shared,
                                                                  const Clock& clock) {
  if (route.password.empty()) {
    shared.push_event(events::NeedPassword{});
    co_return std::optional<Connection>{};
  }
  Attempt attempt;
  auto socket = co_await within_deadline(clock, clock.now() + kDirectConnectLimit,
                                         open_tcp(route.address, attempt));
  if (!socket && attempt.resolving)
    co_return fail(Error::format("could not resolve {} in time", *attempt.resolving));
  if (!socket) co_return fail(errors::no_answer(route.address));
  if (!*socket)
    co_return fail(
        std::move(socket->error()).context(errors::could_not_connect_context(route.address)));
  auto carrier = net::Carrier::direct(std::move(**socket));
  // The host refuses without a word: how far it came before it closed is what tells why.
  auto spoke = std::make_shared<bool>(false);
  carrier.reader = noting_first_message(std::move(carrier.reader), spoke);
  // Named first: a braced temporary handed straight to a coroutine is miscompiled by g++ 12.
  net::secure::ConnectCredential credential = net::secure::PasswordCredential{route.password};
  auto connected =
      co_await handshake(std::move(carrier), identity, std::move(credential), std::nullopt, clock);
  if (!connected) co_return fail(explain_host_close(std::move(connected.error()), *spoke));
  co_return connected;
}

asio::awaitable<Result<std::optional<Connection>>> handshake(
    net::Carrier carrier, const Identity& identity, net::secure::ConnectCredential credential,
    std::optional<std::vector<std::uint8_t>> expected_host_key, const Clock& clock) {
  auto connected = co_await within_deadline(
      clock, clock.now() + kHandshakeLimit,
      net::secure::connect(std::move(carrier), identity.name, identity.noise_private,
                           std::move(credential), std::move(expected_host_key)));
  if (!connected) co_return fail(Error::from_text(std::string(kNoHandshakeAnswerText)));
  if (!*connected) co_return fail(std::move(connected->error()));
  co_return std::optional<Connection>(std::move(**connected));
}

}  // namespace zk::client::detail
