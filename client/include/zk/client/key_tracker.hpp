// Keys over a slow connection: in single-press mode every press goes out as a press and a
// release at once (modifiers excepted), and with holding on, a key held for a second is pressed
// again and stays down until released. The thread "zorvik-keys" sends those late presses.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "zk/base/queue.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionShared;

struct KeyOptions {
  bool single_presses = false;
  bool hold_long_presses = false;
};

inline constexpr std::chrono::seconds kHoldAfter{1};
inline constexpr std::chrono::milliseconds kKeyTick{40};

class KeyTracker {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // The `down` value of each key message to send for this key event, in order.
  std::vector<bool> on_key(std::uint8_t key, bool down, KeyOptions options, time_point now);
  // The keys held for a second or more whose held press is not sent yet; they count as sent.
  std::vector<std::uint8_t> due_long_presses(time_point now);
  void clear();

  static bool is_modifier(std::uint8_t key);

 private:
  struct HeldKey {
    time_point pressed;
    bool sent_as_held = false;
  };
  std::mutex mutex_;
  std::unordered_map<std::uint8_t, HeldKey> held_;
};

// The body of "zorvik-keys": every 40 ms, sends the due presses straight onto the outgoing queue
// (each counted as queued input), until that queue closes.
void key_tick_loop(base::Sender<proto::ControllerToHost> outgoing, std::shared_ptr<KeyTracker> keys,
                   std::shared_ptr<SessionShared> shared);

}  // namespace zk::client
