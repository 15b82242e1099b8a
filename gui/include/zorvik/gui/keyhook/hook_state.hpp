// What the keyboard hook decides for each key it sees: whether the key goes to the remote
// computer (and is kept from this one), is one of the three Right Ctrl + Right Alt chords, or is
// left to this computer. A pure state machine; the thread that grabs the keyboard feeds it.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zk/proto/key.hpp"

namespace zorvik::gui::keyhook {

// A session window confirms capture every frame; a confirmation older than this has lapsed,
// so keys go back to this computer even when the window's thread is stuck.
inline constexpr std::uint64_t kCaptureFreshMs = 2000;

using KeyPair = std::pair<std::uint8_t, bool>;  // key index, down

struct HookState {
  // Captured, not yet handed to a sink, in arrival order.
  std::vector<KeyPair> pending_events;
  // The chord letter whose press was taken as a chord, until its release.
  std::optional<zk::proto::Key> chord_latch;
  // Pressed while capturing and sent; their releases go to the remote computer too.
  std::bitset<zk::proto::kKeyCount> held_keys;
  bool full_screen_chord = false;
  bool pointer_chord = false;
  bool drawing_chord = false;
  bool right_ctrl_down = false;
  bool right_alt_down = false;
};

// Capture is on and was confirmed less than kCaptureFreshMs before `now_ms`.
bool capture_fresh(bool capture_on, std::uint64_t stamp_ms, std::uint64_t now_ms);

enum class Verdict : std::uint8_t { Pass, Swallow };

// One key event. `key` is the protocol key of the event's key code, none for a key the table
// does not know; `ours` says whether one of this program's windows has the keyboard focus.
Verdict hook_key(HookState& state, std::optional<zk::proto::Key> key, bool up, bool ours,
                 bool fresh);

}  // namespace zorvik::gui::keyhook
