#include "zk/client/macros/macro_playback.hpp"

#include <exception>
#include <utility>

#include "zk/base/spawn.hpp"

namespace zk::client::macros {

namespace asio = boost::asio;

namespace {

bool send_key(const base::Sender<proto::ControllerToHost>& sender, proto::Key key, bool down) {
  return sender.push(proto::ControllerToHost{proto::to_host::KeyEvent{key, down}});
}

asio::awaitable<bool> wait(const Clock& clock, Clock::duration duration) {
  co_return co_await clock.sleep_until(clock.now() + duration);
}

// Presses the modifiers, taps the main key and releases the modifiers in reverse. False when the
// queue is closed.
asio::awaitable<bool> play_keys(const KeysStep& step,
                                const base::Sender<proto::ControllerToHost>& sender,
                                const Clock& clock) {
  for (proto::Key modifier : step.modifiers)
    if (!send_key(sender, modifier, true)) co_return false;
  if (step.key) {
    if (!send_key(sender, *step.key, true)) co_return false;
    // Released even when the wait was cut short: no key is left down.
    co_await wait(clock, kKeyHold);
    if (!send_key(sender, *step.key, false)) co_return false;
  }
  for (auto it = step.modifiers.rbegin(); it != step.modifiers.rend(); ++it)
    if (!send_key(sender, *it, false)) co_return false;
  co_return co_await wait(clock, kStepGap);
}

}  // namespace

void MacroGate::set(bool open) {
  std::uint64_t now = state_.load();
  for (;;) {
    const bool was_open = (now & 1) != 0;
    if (was_open == open) return;
    // Closing counts, so that a run that saw the gate open never goes on after it closed.
    const std::uint64_t next = open ? (now | 1) : ((now >> 1) + 1) << 1;
    if (state_.compare_exchange_weak(now, next)) return;
  }
}

void MacroGate::stop_runs() {
  std::uint64_t now = state_.load();
  while (!state_.compare_exchange_weak(now, (((now >> 1) + 1) << 1) | (now & 1))) {
  }
}

asio::awaitable<void> macro_playback(std::vector<MacroStep> steps,
                                     base::Sender<proto::ControllerToHost> sender,
                                     std::shared_ptr<const Clock> clock,
                                     std::shared_ptr<const MacroGate> gate, std::uint64_t ticket) {
  for (const MacroStep& step : steps) {
    if (!gate->allows(ticket) || sender.closed()) co_return;
    if (const auto* delay = std::get_if<DelayStep>(&step)) {
      const auto duration =
          std::chrono::seconds(delay->seconds) + std::chrono::nanoseconds(delay->nanos);
      if (!co_await wait(*clock, std::chrono::duration_cast<Clock::duration>(duration))) co_return;
      continue;
    }
    if (!co_await play_keys(std::get<KeysStep>(step), sender, *clock)) co_return;
  }
}

std::vector<std::string> spawn_macro(asio::any_io_executor runtime,
                                     base::Sender<proto::ControllerToHost> sender,
                                     std::string_view text, std::shared_ptr<const Clock> clock,
                                     std::shared_ptr<const MacroGate> gate) {
  ParsedMacro parsed = parse_macro(text);
  const std::uint64_t ticket = gate->ticket();
  // No runtime (a window without a session loop): nothing can play, the problems still count.
  if (!parsed.steps.empty() && runtime)
    base::spawn(std::move(runtime), "zk_client", "a macro",
                macro_playback(std::move(parsed.steps), std::move(sender), std::move(clock),
                               std::move(gate), ticket));
  return std::move(parsed.problems);
}

}  // namespace zk::client::macros
