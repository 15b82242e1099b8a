#include "zk/client/key_tracker.hpp"

#include <thread>

#include "zk/client/session_shared.hpp"

namespace zk::client {

bool KeyTracker::is_modifier(std::uint8_t key) {
  return (key >= 74 && key <= 77) || (key >= 84 && key <= 87);
}

std::vector<bool> KeyTracker::on_key(std::uint8_t key, bool down, KeyOptions options,
                                     time_point now) {
  std::lock_guard lock(mutex_);
  if (!down) {
    held_.erase(key);
    return {false};
  }
  if (options.single_presses && !is_modifier(key)) {
    if (options.hold_long_presses) held_[key] = HeldKey{now, false};
    return {true, false};
  }
  return {true};
}

std::vector<std::uint8_t> KeyTracker::due_long_presses(time_point now) {
  std::vector<std::uint8_t> due;
  std::lock_guard lock(mutex_);
  for (auto& [key, held] : held_) {
    if (held.sent_as_held || held.pressed > now || now - held.pressed < kHoldAfter) continue;
    held.sent_as_held = true;
    due.push_back(key);
  }
  return due;
}

void KeyTracker::clear() {
  std::lock_guard lock(mutex_);
  held_.clear();
}

void key_tick_loop(base::Sender<proto::ControllerToHost> outgoing, std::shared_ptr<KeyTracker> keys,
                   std::shared_ptr<SessionShared> shared) {
  while (!outgoing.closed()) {
    std::this_thread::sleep_for(kKeyTick);
    for (std::uint8_t key : keys->due_long_presses(std::chrono::steady_clock::now())) {
      shared->input_queued.fetch_add(1);
      outgoing.push(proto::to_host::KeyEvent{static_cast<proto::Key>(key), true});
    }
  }
}

}  // namespace zk::client
