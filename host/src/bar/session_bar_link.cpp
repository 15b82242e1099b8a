#include "zorvik/host/bar/session_bar_link.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "zk/base/log.hpp"
#include "zk/base/panic.hpp"
#include "zk/base/thread_name.hpp"

namespace zorvik::host::bar {

namespace {

constexpr std::string_view kTarget = "zorvik::host::bar";

}  // namespace

SessionBarLink::SessionBarLink(std::optional<std::uint16_t> control_port,
                               std::shared_ptr<Clock> clock, Launch launch)
    : control_port_(control_port), clock_(std::move(clock)), launch_(std::move(launch)) {}

bool SessionBarLink::younger_than(Instant now, const std::optional<Instant>& at, Duration limit) {
  if (!at) return false;
  // An instant ahead of the clock counts as no time ago.
  const Duration age = now > *at ? now - *at : Duration::zero();
  return age < limit;
}

void SessionBarLink::ensure_session_bar() {
  if (!control_port_) return;
  if (std::getenv(kNoBarVariable) != nullptr) {
    // The only sign on screen that someone is connected is switched off: say so, once.
    if (!warned_off_.exchange(true)) {
      zk::log::warn(kTarget, "{} is set: no session bar shows who is connected to this computer",
                    kNoBarVariable);
    }
    return;
  }
  {
    std::lock_guard start(start_mutex_);
    const Instant now = clock_->now();
    {
      std::lock_guard request(request_mutex_);
      if (younger_than(now, last_request_, kAliveFor)) return;
    }
    if (younger_than(now, last_start_, kStartingFor)) return;
    last_start_ = now;
  }
  launch_(*control_port_);
}

bool SessionBarLink::is_alive() const {
  const Instant now = clock_->now();
  std::lock_guard lock(request_mutex_);
  return younger_than(now, last_request_, kAliveFor);
}

void SessionBarLink::touch() {
  const Instant now = clock_->now();
  std::lock_guard lock(request_mutex_);
  if (younger_than(now, farewell_, kAliveFor)) return;
  last_request_ = now;
}

void SessionBarLink::forget() {
  {
    std::lock_guard lock(request_mutex_);
    last_request_.reset();
    farewell_ = clock_->now();
  }
  std::lock_guard lock(start_mutex_);
  last_start_.reset();
}

std::shared_ptr<SessionBar> system_session_bar(std::optional<std::uint16_t> control_port,
                                               std::shared_ptr<Clock> clock,
                                               std::optional<LaunchParts> parts) {
  return std::make_shared<SessionBarLink>(
      control_port, std::move(clock), [parts = std::move(parts)](std::uint16_t port) {
        try {
          zk::base::spawn_named("zorvik-bar-launch", [port, parts] {
            launch_session_bar(port, parts ? *parts : LaunchParts::system());
          }).detach();
        } catch (const std::system_error&) {
          zk::panic("failed to spawn thread");
        }
      });
}

}  // namespace zorvik::host::bar
