// The host's side of the session bar: when the bar last asked for the status and when one was
// last started, and starting a bar process when a session arrives and none is alive.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/platform/command_runner.hpp"
#include "zorvik/host/platform/console_user.hpp"
#include "zorvik/host/seams.hpp"

namespace zorvik::host::bar {

inline constexpr Duration kAliveFor = std::chrono::seconds(3);
inline constexpr Duration kStartingFor = std::chrono::seconds(15);
inline constexpr const char* kNoBarVariable = "ZORVIK_NO_SESSION_BAR";

// The arguments that make this program run as a session bar, before the port: set once by the
// program's entry. Unset, the bar is started with "--session-bar", the form the entry parses.
const std::vector<std::string>* session_bar_args();
void set_session_bar_args(std::vector<std::string> args);

// The full argument list after the program: the arguments above, then the port in decimal.
std::vector<std::string> bar_arguments(std::uint16_t port);

// What starting a bar process needs of the system; tests give stand-ins.
struct LaunchParts {
  platform::CommandRunner* runner = nullptr;
  const platform::ConsoleBackend* console = nullptr;
  // The running executable's full path.
  std::function<zk::Result<std::string>()> executable;
  // Whether this process may show a window itself: it is not root, or root with a display.
  std::function<bool()> has_own_display;

  static LaunchParts system();
};

// Starts the bar for the control service on `port`. A bar of this process's own user is run
// and waited for (streams on the null device); root without a display (a system service)
// starts it as the person signed in at the console and does not wait. Failures end in one
// warning.
void launch_session_bar(std::uint16_t port, const LaunchParts& parts);

class SessionBarLink final : public SessionBar {
 public:
  // Starts `launch` with the port on a detached thread of its own.
  using Launch = std::function<void(std::uint16_t port)>;

  SessionBarLink(std::optional<std::uint16_t> control_port, std::shared_ptr<Clock> clock,
                 Launch launch);

  void ensure_session_bar() override;
  bool is_alive() const override;
  void touch() override;
  void forget() override;

 private:
  static bool younger_than(Instant now, const std::optional<Instant>& at, Duration limit);

  const std::optional<std::uint16_t> control_port_;
  const std::shared_ptr<Clock> clock_;
  const Launch launch_;
  // Locked in this order when both are held.
  std::mutex start_mutex_;
  std::optional<Instant> last_start_;
  mutable std::mutex request_mutex_;
  std::optional<Instant> last_request_;
  // The bar's farewell. A request of the bar that was already on its way (they give up after
  // kAliveFor) must not make it count as alive again once it said goodbye.
  std::optional<Instant> farewell_;
  std::atomic<bool> warned_off_{false};
};

// The link of the program: launches on a detached thread with `parts` (the system's when none
// are given). What the parts point at must outlive every bar they start.
std::shared_ptr<SessionBar> system_session_bar(std::optional<std::uint16_t> control_port,
                                               std::shared_ptr<Clock> clock,
                                               std::optional<LaunchParts> parts = std::nullopt);

}  // namespace zorvik::host::bar
