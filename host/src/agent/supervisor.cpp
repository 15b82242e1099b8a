// The device agent's supervisor: one connection after another, with waits between them, until
// the host's network services stop. Every status it writes goes through the stop signal, so a
// stopped supervisor never overwrites what its successor shows.
#include <cmath>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "agent_log.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::agent {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Ends when `stop` changes or its sender goes; either way the supervisor is to stop.
asio::awaitable<void> stopped(StopReceiver& stop) {
  (void)co_await stop.changed();
}

// Runs `task` unless the stop comes first; none when it did.
template <class T>
asio::awaitable<std::optional<T>> or_stop(StopReceiver& stop, asio::awaitable<T> task) {
  auto outcome = co_await (std::move(task) || stopped(stop));
  if (outcome.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(outcome));
}

asio::awaitable<bool> sleep_or_stop(StopReceiver& stop, Clock& clock, Duration wait) {
  auto outcome = co_await (clock.sleep_for(wait) || stopped(stop));
  co_return outcome.index() == 0;
}

}  // namespace

bool offline_for_login_screen(const Host& host, const AgentSeams& seams) {
  const bool signed_in = seams.signed_in ? seams.signed_in() : true;
  if (host.login_screen() && signed_in) return true;
  const bool enabled = seams.login_screen_enabled ? seams.login_screen_enabled() : false;
  return !signed_in && !enabled;
}

Duration jitter_duration(Duration d, const zk::net::RandomFill& random) {
  std::array<std::uint8_t, 2> bytes{};
  random(bytes);
  const unsigned r = static_cast<unsigned>(bytes[0]) | (static_cast<unsigned>(bytes[1]) << 8);
  const double seconds = std::chrono::duration<double>(d).count() * (0.5 + r / 65535.0);
  return std::chrono::duration_cast<Duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9))));
}

std::string duration_text(Duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  struct Unit {
    std::int64_t size;
    std::string_view name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}};
  for (const Unit& u : kUnits) {
    if (ns < u.size) continue;
    std::string text = fmt::format("{}", ns / u.size);
    if (const std::int64_t rest = ns % u.size; rest != 0) {
      const int digits = u.size == 1'000'000'000 ? 9 : u.size == 1'000'000 ? 6 : 3;
      std::string fraction = fmt::format("{:0{}}", rest, digits);
      while (fraction.back() == '0')
        fraction.pop_back();
      text += "." + fraction;
    }
    return text + std::string(u.name);
  }
  return fmt::format("{}ns", ns);
}

asio::awaitable<void> run(std::shared_ptr<Host> host, settings::ServerLink link, StopReceiver stop,
                          std::shared_ptr<const AgentSeams> seams) {
  Clock& clock = host->clock();
  const bool desktop = host->device_kind() == zk::proto::DeviceKind::Desktop;
  Duration delay = kFirstDelay;
  bool check_login_screen = desktop;
  for (;;) {
    // Waiting while the login screen keeps this computer offline.
    if (check_login_screen && offline_for_login_screen(*host, *seams)) {
      host->update_service_status(stop, [&](HostStatus& s) {
        s.server_state = host->login_screen() ? "waiting for the login screen"
                                              : "offline while the login screen shows";
      });
      do {
        if (!co_await sleep_or_stop(stop, clock, kLoginCheckPeriod)) co_return;
      } while (offline_for_login_screen(*host, *seams));
      delay = kFirstDelay;
    }

    // Connected until the connection ends.
    const Instant started = clock.now();
    host->clear_handed_over();
    auto ended = co_await or_stop(stop, seams->connection(host, link, stop, seams));
    if (!ended) co_return;
    if (clock.now() - started > kLongConnection) delay = kFirstDelay;
    std::string reason;
    if (!*ended) {
      reason = ended->error().chained_text();
    } else if (desktop && offline_for_login_screen(*host, *seams)) {
      const bool desktop_serves =
          host->login_screen() && (seams->signed_in ? seams->signed_in() : true);
      log::info("server connection: {}", desktop_serves
                                             ? "someone signed in, the desktop takes over"
                                             : "the login screen shows; offline meanwhile");
      check_login_screen = true;
      continue;
    } else {
      reason = "disconnected";
    }

    // Waiting before the next attempt.
    const Duration wait = jitter_duration(delay, seams->random);
    log::warn("server connection: {}; retrying in {}", reason, duration_text(wait));
    host->update_service_status(stop,
                                [&](HostStatus& s) { s.server_state = "offline: " + reason; });
    if (!co_await sleep_or_stop(stop, clock, wait)) co_return;
    delay = std::min<Duration>(2 * delay, kLongestDelay);
    check_login_screen = desktop;
  }
}

}  // namespace zorvik::host::agent
