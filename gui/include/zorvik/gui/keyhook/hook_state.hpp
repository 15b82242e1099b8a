// What the keyboard hook decides for each key it sees: whether the key goes to the remote
// computer (and is kept from this one), is one of the three Right Ctrl + Right Alt chords, or is
// left to this computer. A pure state machine; the thread that grabs the keyboard feeds it.
//
// Every key forwarded down is forwarded up: `held_keys` is the one record of what went down on
// the remote computer, a key goes down only through it and leaves it only with its release, and
// so nothing stays held there that is not held here. Whatever this computer's window saw pressed
// gets its release as well, so nothing stays held in the window either.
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
using KeySet = std::bitset<zk::proto::kKeyCount>;

struct HookState {
  // Captured, not yet handed to a sink, in arrival order.
  std::vector<KeyPair> pending_events;
  // The chord letter whose press was taken as a chord, until its release.
  std::optional<zk::proto::Key> chord_latch;
  // Forwarded down and not yet up; their releases go to the remote computer too.
  KeySet held_keys;
  // Of `held_keys`, those already down when the keyboard was taken: this computer's window saw
  // their press, so it gets their release as well.
  KeySet window_saw;
  bool full_screen_chord = false;
  bool pointer_chord = false;
  bool drawing_chord = false;
  bool right_ctrl_down = false;
  bool right_alt_down = false;
};

// Capture is on and was confirmed less than kCaptureFreshMs before `now_ms`.
bool capture_fresh(bool capture_on, std::uint64_t stamp_ms, std::uint64_t now_ms);

// Pass: the key goes on to this computer (under a grab: back to the window it was taken from).
// Swallow: kept from it.
enum class Verdict : std::uint8_t { Pass, Swallow };

// One key event. `key` is the protocol key of the event's key code, none for a key the table
// does not know; `ours` says whether one of this program's windows has the keyboard focus.
Verdict hook_key(HookState& state, std::optional<zk::proto::Key> key, bool up, bool ours,
                 bool fresh);

// The keyboard was just taken with the keys `down` held. A key pressed as capture began, before
// the keyboard was taken, went to the window; while capture is fresh and ours it is forwarded
// now, and its release goes both to the remote computer and back to the window. A key pressed
// and released before the keyboard was taken is not forwarded at all.
void keyboard_taken(HookState& state, const KeySet& down, bool ours, bool fresh);

// The releases of everything forwarded down, for the sink the presses went to; nothing is held
// afterwards. The keys' own releases later go on to this computer.
std::vector<KeyPair> release_held(HookState& state);

// The grab is kept while capture is fresh and ours on the same window, and after that until the
// releases of the keys forwarded down have come.
bool keep_grab(const HookState& state, bool fresh, bool ours);

}  // namespace zorvik::gui::keyhook
