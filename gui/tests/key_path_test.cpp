// Every key forwarded down is forwarded up, whatever the focus, the grab or the timing: timed
// sequences of the helper's hands and of the window's and the hook's turns, run through the
// hook's state machine in a small model of the X server, which sends each key to the grabbing
// hook or else to the focused window. After every step no key is held on the remote computer
// that is not held on the helper's keyboard, and the window's toolkit holds none that is not
// held either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zk/proto/key_codes.hpp"
#include "zorvik/gui/keyhook/hook_state.hpp"

namespace zorvik::gui::keyhook {
namespace {

using zk::proto::Key;

enum class Do : std::uint8_t {
  Press,
  Release,
  PointerOn,   // onto the remote picture
  PointerOff,  // onto the toolbar or the chat
  FocusIn,
  FocusOut,
  Frame,  // the window's frame: capture is on while the pointer is on the picture and focused
  Turn,   // the hook's thread: takes the keyboard when capture is on, lets go when it may
  Lapse,  // the window stopped confirming capture
};

struct Step {
  Do what;
  Key key = Key::A;
};

Step press(Key k) {
  return {Do::Press, k};
}
Step release(Key k) {
  return {Do::Release, k};
}
constexpr Step kOn{Do::PointerOn}, kOff{Do::PointerOff}, kFocusIn{Do::FocusIn},
    kFocusOut{Do::FocusOut}, kFrame{Do::Frame}, kTurn{Do::Turn}, kLapse{Do::Lapse};

std::size_t at(Key k) {
  return static_cast<std::size_t>(k);
}

std::string names(const KeySet& keys) {
  std::string out;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys.test(k))
      out += std::string(out.empty() ? "" : " ") + zk::proto::key_name(static_cast<Key>(k));
  }
  return out;
}

// The helper's computer: the keyboard, the X server's routing, the window and the hook.
struct World {
  KeySet keyboard;  // held by the helper's hands
  KeySet toolkit;   // held as the window's toolkit believes
  KeySet remote;    // held on the remote computer
  std::vector<KeyPair> sent;
  HookState hook;
  bool focused = true;
  bool pointer_on = false;
  bool capture = false;
  bool grabbed = false;
  bool chord = false;

  // The window gets a key as the toolkit takes it: a release of a key it does not hold is no
  // news, a press of one it holds is a repeat.
  void to_window(Key k, bool up) {
    if (up) {
      toolkit.reset(at(k));
    } else {
      toolkit.set(at(k));
    }
  }

  void deliver() {
    for (const auto& [key, down] : std::exchange(hook.pending_events, {})) {
      sent.emplace_back(key, down);
      if (down) {
        remote.set(key);
      } else {
        remote.reset(key);
      }
    }
  }

  void key(Key k, bool up) {
    if (up) {
      keyboard.reset(at(k));
    } else {
      keyboard.set(at(k));
    }
    if (grabbed) {
      // While the window may take keys of the toolkit, the hook forwards them: the window
      // forwards none of its own.
      if (hook_key(hook, k, up, focused, capture) == Verdict::Pass && (up || focused))
        to_window(k, up);
    } else if (focused) {
      to_window(k, up);
    }
  }

  void step(const Step& s) {
    switch (s.what) {
      case Do::Press:
        key(s.key, false);
        break;
      case Do::Release:
        key(s.key, true);
        break;
      case Do::PointerOn:
        pointer_on = true;
        break;
      case Do::PointerOff:
        pointer_on = false;
        break;
      case Do::FocusIn:
        focused = true;
        break;
      case Do::FocusOut:
        focused = false;
        // The toolkit lets go of its keys; the window lets go of everything on the remote.
        toolkit.reset();
        remote.reset();
        break;
      case Do::Frame:
        capture = pointer_on && focused;
        break;
      case Do::Lapse:
        capture = false;
        break;
      case Do::Turn:
        if (!grabbed && capture && focused) {
          grabbed = true;
          keyboard_taken(hook, keyboard, focused, capture);
        } else if (grabbed && !keep_grab(hook, capture, focused)) {
          grabbed = false;
        }
        break;
    }
    deliver();
    chord = chord || std::exchange(hook.full_screen_chord, false);
  }
};

KeyPair down(Key k) {
  return {static_cast<std::uint8_t>(k), true};
}
KeyPair up(Key k) {
  return {static_cast<std::uint8_t>(k), false};
}

TEST(KeyPath, EveryKeyForwardedDownIsForwardedUp) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<KeyPair> sent;
  };
  const Key a = Key::A, b = Key::B, shift = Key::Shift, ctrl = Key::Control;
  const Key iso = Key::IntlBackslash;
  const Case cases[] = {
      {"a key pressed as the pointer lands, before the grab: forwarded with its release",
       {kOn, press(a), kFrame, kTurn, release(a), kTurn},
       {down(a), up(a)}},
      {"a tap between capture and the grab: not forwarded at all",
       {kOn, kFrame, press(a), release(a), kTurn, kTurn},
       {}},
      {"a tap before the frame that turns capture on: not forwarded at all",
       {kOn, press(a), release(a), kFrame, kTurn},
       {}},
      {"tapped in the gap, then typed under the grab: one press and one release",
       {kOn, kFrame, press(a), release(a), kTurn, press(a), release(a)},
       {down(a), up(a)}},
      {"Shift held from beside the picture, letters typed on it: Shift comes and goes",
       {press(shift), kOn, kFrame, kTurn, press(a), release(a), release(shift), kTurn},
       {down(shift), down(a), up(a), up(shift)}},
      {"Ctrl pressed beside the picture and released on it: nothing stays held anywhere",
       {press(ctrl), kOn, kFrame, kTurn, release(ctrl)},
       {down(ctrl), up(ctrl)}},
      {"a key held as the pointer leaves: its release goes remote, other keys to the window",
       {kOn, kFrame, kTurn, press(shift), kOff, kFrame, kTurn, press(b), release(b), release(shift),
        kTurn},
       {down(shift), up(shift)}},
      {"the grab comes late: a key pressed meanwhile waits for it, one pressed after goes too",
       {kOn, kFrame, press(shift), press(a), kTurn, release(a), release(shift), kTurn},
       {down(shift), down(a), up(a), up(shift)}},
      {"focus lost while a key is held: the window lets go of all, the release still goes",
       {kOn, kFrame, kTurn, press(a), kFocusOut, kFrame, release(a), kTurn},
       {down(a), up(a)}},
      {"focus lost and back while a key is held from before the grab",
       {kOn, press(ctrl), kFrame, kTurn, kFocusOut, kFrame, kTurn, kFocusIn, kFrame, release(ctrl),
        kTurn},
       {down(ctrl), up(ctrl)}},
      {"capture lapses while a key is held: kept until its release, then let go",
       {kOn, kFrame, kTurn, press(a), kLapse, kTurn, press(b), release(b), release(a), kTurn},
       {down(a), up(a)}},
      {"the pointer leaves and returns between frames while typing: what is held as it returns"
       " goes with its release",
       {kOn, kFrame, kTurn, press(a), kOff, release(a), kFrame, kTurn, press(b), kOn, kFrame, kTurn,
        release(b), press(a), release(a)},
       {down(a), up(a), down(b), up(b), down(a), up(a)}},
      {"the key between left Shift and Z, alone and with Shift",
       {kOn, kFrame, kTurn, press(iso), release(iso), press(shift), press(iso), release(iso),
        release(shift)},
       {down(iso), up(iso), down(shift), down(iso), up(iso), up(shift)}},
      {"the key between left Shift and Z pressed as the pointer lands",
       {kOn, press(iso), kFrame, kTurn, release(iso)},
       {down(iso), up(iso)}},
      {"beside the picture nothing goes remote",
       {kFrame, kTurn, press(shift), press(a), release(a), release(shift), kTurn},
       {}},
      {"Right Ctrl + Right Alt + F: the chord, the letter kept from both sides",
       {kOn, kFrame, kTurn, press(Key::RightControl), press(Key::RightAlt), press(Key::F),
        release(Key::F), release(Key::RightAlt), release(Key::RightControl)},
       {down(Key::RightControl), down(Key::RightAlt), up(Key::RightAlt), up(Key::RightControl)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    // Afterwards the pointer rests beside the picture: the hook lets the keyboard go.
    std::vector<Step> steps = c.steps;
    steps.insert(steps.end(), {kOff, kFrame, kTurn});
    for (std::size_t i = 0; i < steps.size(); ++i) {
      world.step(steps[i]);
      EXPECT_EQ((world.remote & ~world.keyboard), KeySet{})
          << "after step " << i << " held on the remote only: " << names(world.remote);
      EXPECT_EQ((world.toolkit & ~world.keyboard), KeySet{})
          << "after step " << i << " held by the toolkit only: " << names(world.toolkit);
    }
    EXPECT_EQ(world.sent, c.sent);
    EXPECT_EQ(world.keyboard, KeySet{});
    EXPECT_EQ(world.hook.held_keys, KeySet{});
    EXPECT_FALSE(world.grabbed);
  }
}

TEST(KeyPath, TheChordIsTakenOnceWhetherItsModifiersCameBeforeTheGrabOrAfter) {
  World before;
  for (const Step& s : {kOn, press(Key::RightControl), press(Key::RightAlt), kFrame, kTurn,
                        press(Key::F), release(Key::F)})
    before.step(s);
  EXPECT_TRUE(before.chord);
  EXPECT_EQ(before.sent, (std::vector<KeyPair>{down(Key::RightControl), down(Key::RightAlt)}));
  EXPECT_FALSE(before.toolkit.test(at(Key::F)));
}

TEST(KeyPath, AReplacedSinkGetsTheReleasesAndTheKeysOwnReleasesReachTheWindow) {
  World world;
  for (const Step& s : {kOn, press(Key::Shift), kFrame, kTurn, press(Key::A)})
    world.step(s);
  EXPECT_EQ(release_held(world.hook), (std::vector<KeyPair>{up(Key::A), up(Key::Shift)}));
  world.step(release(Key::A));
  world.step(release(Key::Shift));
  EXPECT_EQ(world.toolkit, KeySet{});
  EXPECT_EQ(world.sent, (std::vector<KeyPair>{down(Key::Shift), down(Key::A)}));
}

}  // namespace
}  // namespace zorvik::gui::keyhook
