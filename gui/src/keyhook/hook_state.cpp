#include "zorvik/gui/keyhook/hook_state.hpp"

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
    if (!up && state.right_ctrl_down && state.right_alt_down) {
      // A held chord letter repeats its press: the chord counts once.
      if (state.chord_latch != *key) set_chord(state, *key);
      state.chord_latch = *key;
      return Verdict::Swallow;
    }
  }

  if (!key) return Verdict::Pass;
  const auto index = static_cast<std::size_t>(*key);
  const bool held = state.held_keys.test(index);
  if (fresh && ours && !up) {
    // Auto-repeat is swallowed and not sent again.
    if (!held) {
      state.held_keys.set(index);
      state.pending_events.emplace_back(static_cast<std::uint8_t>(index), true);
    }
    return Verdict::Swallow;
  }
  // A release of a key sent down goes where its press went, whatever capture is now.
  if (up && held) {
    state.held_keys.reset(index);
    state.pending_events.emplace_back(static_cast<std::uint8_t>(index), false);
    return Verdict::Swallow;
  }
  return Verdict::Pass;
}

}  // namespace zorvik::gui::keyhook
