// How a controller session keeps time and starts its threads. The program takes the defaults;
// tests drive the clock and make a thread fail to start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "zk/base/error.hpp"
#include "zk/client/clock.hpp"

namespace zk::client {

// Starts `body` on a detached thread called `name`; the system's error when it cannot.
using ThreadStarter = std::function<Status(std::string name, std::function<void()> body)>;

Status start_detached_thread(std::string name, std::function<void()> body);

struct SessionOptions {
  std::shared_ptr<const Clock> clock = system_clock();
  ThreadStarter start_thread = start_detached_thread;
};

// Time limits of a connection attempt and of a running session.
inline constexpr std::chrono::seconds kDirectConnectLimit{10};
inline constexpr std::chrono::seconds kHandshakeLimit{45};
inline constexpr std::chrono::seconds kTickPeriod{2};
inline constexpr std::chrono::seconds kSilenceWarning{7};
inline constexpr std::chrono::seconds kSilenceLimit{45};
inline constexpr std::chrono::seconds kStatisticsPeriod{10};

}  // namespace zk::client
