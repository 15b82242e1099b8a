// Playing a macro on the remote computer: each run is one task that pushes key presses and
// releases straight onto the session's outgoing queue, beside the window's own input, so the
// window never waits for it. Runs are not serialised: two runs started close together type at
// the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zk/base/queue.hpp"
#include "zk/client/clock.hpp"
#include "zk/client/macros/macro_parse.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client::macros {

// Held down for 12 ms, then 16 ms before the next step.
inline constexpr std::chrono::milliseconds kKeyHold{12};
inline constexpr std::chrono::milliseconds kStepGap{16};

// Whether the window lets macros type: it sets this every frame from its state (connected,
// control or manage, view only off). Each time it closes, every run under way stops for good,
// even when it opens again before a run looks; a run looks before each of its steps, so a step
// it began is finished and no key stays down.
class MacroGate {
 public:
  explicit MacroGate(bool open = true) : state_(open ? 1 : 0) {}

  void set(bool open);
  // Stops the runs under way and leaves the gate as it is.
  void stop_runs();
  bool is_open() const { return (state_.load() & 1) != 0; }

  // What a run starting now keeps; it may go on while `allows` it.
  std::uint64_t ticket() const { return state_.load(); }
  bool allows(std::uint64_t ticket) const { return (ticket & 1) != 0 && state_.load() == ticket; }

 private:
  // The number of closings and stops so far, shifted left once; the low bit is the gate.
  std::atomic<std::uint64_t> state_;
};

// Plays the steps in order and ends after the last one, when the gate stops the run, or when the
// queue turns out closed (the session has ended).
boost::asio::awaitable<void> macro_playback(std::vector<MacroStep> steps,
                                            base::Sender<proto::ControllerToHost> sender,
                                            std::shared_ptr<const Clock> clock,
                                            std::shared_ptr<const MacroGate> gate,
                                            std::uint64_t ticket);

// Parses the text, starts its playback on `runtime` without waiting for it, and answers the
// problems found at once; what parsed is played even when there are problems. `sender` is a
// clone of the session's outgoing queue.
std::vector<std::string> spawn_macro(boost::asio::any_io_executor runtime,
                                     base::Sender<proto::ControllerToHost> sender,
                                     std::string_view text, std::shared_ptr<const Clock> clock,
                                     std::shared_ptr<const MacroGate> gate);

}  // namespace zk::client::macros
