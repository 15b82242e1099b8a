#include "zorvik/gui/keyhook/hook_state.hpp"

#include "zk/proto/key_codes.hpp"

namespace zorvik::gui::keyhook {

namespace {

using zk::proto::Key;

bool is_chord_letter(Key key) {
  return key == Key::D || key == Key::F || key == Key::M;
}

void set_chord(HookState& state, Key letter) {
  if (letter == Key::F) state.full_screen_chord = true;
  if (letter == Key::M) state.pointer_chord = true;
  if (letter == Key::D) state.drawing_chord = true;
}

// The only two ways a key reaches the remote computer from here: down once, up once.
void forward_down(HookState& state, std::size_t index) {
  if (state.held_keys.test(index)) return;
  state.held_keys.set(index);
  state.pending_events.emplace_back(static_cast<std::uint8_t>(index), true);
}

void forward_up(HookState& state, std::size_t index) {
  if (!state.held_keys.test(index)) return;
  state.held_keys.reset(index);
  state.window_saw.reset(index);
  state.pending_events.emplace_back(static_cast<std::uint8_t>(index), false);
}

}  // namespace

bool capture_fresh(bool capture_on, std::uint64_t stamp_ms, std::uint64_t now_ms) {
  const std::uint64_t age = now_ms > stamp_ms ? now_ms - stamp_ms : 0;
  return capture_on && age < kCaptureFreshMs;
}

Verdict hook_key(HookState& state, std::optional<Key> key, bool up, bool ours, bool fresh) {
  if (key == Key::RightControl) state.right_ctrl_down = !up;
  if (key == Key::RightAlt) state.right_alt_down = !up;

  if (key && is_chord_letter(*key) && ours) {
    if (up && state.chord_latch == *key) {
      state.chord_latch.reset();
      return Verdict::Swallow;
    }
    if (!up && state.right_ctrl_down && state.right_alt_down &&
        !state.held_keys.test(static_cast<std::size_t>(*key))) {
      // A held chord letter repeats its press: the chord counts once.
      if (state.chord_latch != *key) set_chord(state, *key);
      state.chord_latch = *key;
      return Verdict::Swallow;
    }
  }

  if (!key) return Verdict::Pass;
  const auto index = static_cast<std::size_t>(*key);
  if (state.held_keys.test(index)) {
    // Auto-repeat of a key sent down is not sent again, and its release goes where its press
    // went, whatever capture is now.
    if (!up) return Verdict::Swallow;
    const bool window_saw = state.window_saw.test(index);
    forward_up(state, index);
    return window_saw ? Verdict::Pass : Verdict::Swallow;
  }
  if (fresh && ours && !up) {
    forward_down(state, index);
    return Verdict::Swallow;
  }
  return Verdict::Pass;
}

void keyboard_taken(HookState& state, const KeySet& down, bool ours, bool fresh) {
  state.right_ctrl_down = down.test(static_cast<std::size_t>(Key::RightControl));
  state.right_alt_down = down.test(static_cast<std::size_t>(Key::RightAlt));
  if (!(ours && fresh)) return;
  // The modifiers first, so that a letter held with Shift arrives as Shift would make it.
  for (const bool modifiers : {true, false}) {
    for (std::size_t k = 0; k < down.size(); ++k) {
      if (!down.test(k) || state.held_keys.test(k)) continue;
      if (zk::proto::is_modifier(static_cast<Key>(k)) != modifiers) continue;
      forward_down(state, k);
      state.window_saw.set(k);
    }
  }
}

std::vector<KeyPair> release_held(HookState& state) {
  std::vector<KeyPair> ups;
  for (std::size_t k = 0; k < state.held_keys.size(); ++k) {
    if (state.held_keys.test(k)) ups.emplace_back(static_cast<std::uint8_t>(k), false);
  }
  state.held_keys.reset();
  state.window_saw.reset();
  return ups;
}

bool keep_grab(const HookState& state, bool fresh, bool ours) {
  return (fresh && ours) || state.held_keys.any();
}

}  // namespace zorvik::gui::keyhook
