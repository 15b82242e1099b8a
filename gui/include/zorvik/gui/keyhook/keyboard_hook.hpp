// The process's keyboard hook: while a session window captures the keyboard, the keys this
// computer's desktop would act on itself (Super, Alt+Tab and the like) go to the session
// instead. On X11 the hook's thread, "zorvik-keyhook", grabs the keyboard on the session window
// as soon as capture is on, fresh and the focus is ours, and lets go once capture lapses and no
// key sent down is still held. Keys already held when it takes the keyboard are forwarded then;
// what it leaves to this computer while it holds the keyboard goes back to the session window,
// so the window's toolkit never keeps a key whose release it did not see. One instance for all
// windows, started on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zorvik/gui/keyhook/hook_state.hpp"

namespace zorvik::gui::keyhook {

// Called on the hook's thread with (key index, down); it only queues work.
using KeySink = std::shared_ptr<const std::function<void(std::uint8_t, bool)>>;

struct HookEvents {
  std::vector<KeyPair> keys;
  bool full_screen_chord = false;
  bool pointer_chord = false;
  bool drawing_chord = false;
};

// Starts the hook when it has not been; whether it took hold within 2 s.
bool keyboard_hook_available();

// On: capture for the native window `window`, confirmed now; a window calls it every frame it
// captures. Off: only stores that it does not.
void set_key_capture(bool on, std::uint32_t window);

// What was captured while no sink took it, and the chords pressed since the last take.
HookEvents take_hook_events();

// Installs the sink. A sink replaced while keys it was sent are held gets their releases first,
// so no key stays down on the computer it went to.
void set_key_sink(KeySink sink);

// A closing window takes its sink out, with the releases of keys still held; another window's
// sink stays.
void clear_key_sink(const KeySink& sink);

}  // namespace zorvik::gui::keyhook
