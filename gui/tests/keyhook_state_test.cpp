// The keyboard hook's decisions, key event by key event: what reaches the remote computer, what
// is kept from this one, and the three chords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zk/proto/key_codes.hpp"
#include "zorvik/gui/keyhook/hook_state.hpp"

namespace zorvik::gui::keyhook {
namespace {

using zk::proto::Key;

struct Step {
  std::optional<Key> key;
  bool up;
  bool ours;
  bool fresh;
  Verdict verdict;
};

constexpr bool kDown = false;
constexpr bool kUp = true;
constexpr auto kPass = Verdict::Pass;
constexpr auto kSwallow = Verdict::Swallow;

KeyPair pair(Key key, bool down) {
  return {static_cast<std::uint8_t>(key), down};
}

// Feeds the steps; answers what was queued for the remote computer.
std::vector<KeyPair> run(HookState& state, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(hook_key(state, s.key, s.up, s.ours, s.fresh), s.verdict) << "step " << i;
  }
  return std::exchange(state.pending_events, {});
}

TEST(KeyHookState, WhatGoesWhere) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<KeyPair> sent;
  };
  const Case cases[] = {
      {"the Super key while capturing goes remote, not to this computer",
       {{Key::Meta, kDown, true, true, kSwallow}, {Key::Meta, kUp, true, true, kSwallow}},
       {pair(Key::Meta, true), pair(Key::Meta, false)}},
      {"a held key's repeats are sent once",
       {{Key::A, kDown, true, true, kSwallow},
        {Key::A, kDown, true, true, kSwallow},
        {Key::A, kDown, true, true, kSwallow},
        {Key::A, kUp, true, true, kSwallow}},
       {pair(Key::A, true), pair(Key::A, false)}},
      {"focus moves away before the release: the release still goes remote",
       {{Key::B, kDown, true, true, kSwallow}, {Key::B, kUp, false, false, kSwallow}},
       {pair(Key::B, true), pair(Key::B, false)}},
      {"a key pressed before capture is released here",
       {{Key::C, kDown, true, false, kPass}, {Key::C, kUp, true, true, kPass}},
       {}},
      {"capture lapsed: keys stay here",
       {{Key::E, kDown, true, false, kPass}, {Key::E, kUp, true, false, kPass}},
       {}},
      {"a key the table does not know always stays here",
       {{std::nullopt, kDown, true, true, kPass}, {std::nullopt, kUp, true, true, kPass}},
       {}},
      {"another program in front: the chord is no chord",
       {{Key::RightControl, kDown, false, true, kPass},
        {Key::RightAlt, kDown, false, true, kPass},
        {Key::F, kDown, false, true, kPass},
        {Key::F, kUp, false, true, kPass}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookState state;
    EXPECT_EQ(run(state, c.steps), c.sent);
    EXPECT_FALSE(state.full_screen_chord || state.pointer_chord || state.drawing_chord);
  }
}

TEST(KeyHookState, ChordsCountOncePerPressWithOrWithoutCapture) {
  struct Case {
    Key letter;
    bool HookState::*flag;
  };
  const Case letters[] = {{Key::F, &HookState::full_screen_chord},
                          {Key::M, &HookState::pointer_chord},
                          {Key::D, &HookState::drawing_chord}};
  for (const Case& c : letters) {
    for (const bool fresh : {true, false}) {
      SCOPED_TRACE(std::string(zk::proto::key_name(c.letter)) + (fresh ? " capturing" : ""));
      HookState state;
      const Verdict modifiers = fresh ? kSwallow : kPass;
      const auto sent = run(state, {{Key::RightControl, kDown, true, fresh, modifiers},
                                    {Key::RightAlt, kDown, true, fresh, modifiers},
                                    {c.letter, kDown, true, fresh, kSwallow},
                                    {c.letter, kDown, true, fresh, kSwallow}});
      EXPECT_TRUE(state.*c.flag);
      state.*c.flag = false;
      // Auto-repeat of the held letter sets nothing again; its release is swallowed too.
      EXPECT_EQ(hook_key(state, c.letter, kDown, true, fresh), kSwallow);
      EXPECT_FALSE(state.*c.flag);
      EXPECT_EQ(hook_key(state, c.letter, kUp, true, fresh), kSwallow);
      EXPECT_FALSE(state.chord_latch.has_value());
      // The modifiers themselves go remote while capturing; the letter never does.
      const std::vector<KeyPair> expected =
          fresh ? std::vector<KeyPair>{pair(Key::RightControl, true), pair(Key::RightAlt, true)}
                : std::vector<KeyPair>{};
      EXPECT_EQ(sent, expected);
      EXPECT_TRUE(state.pending_events.empty());
      // A second press is a second chord.
      EXPECT_EQ(hook_key(state, c.letter, kDown, true, fresh), kSwallow);
      EXPECT_TRUE(state.*c.flag);
    }
  }
}

TEST(KeyHookState, TheLetterAloneIsTyped) {
  HookState state;
  // Only Right Ctrl down: F is a plain key.
  const auto sent = run(state, {{Key::RightControl, kDown, true, true, kSwallow},
                                {Key::F, kDown, true, true, kSwallow},
                                {Key::F, kUp, true, true, kSwallow}});
  EXPECT_EQ(sent, (std::vector<KeyPair>{pair(Key::RightControl, true), pair(Key::F, true),
                                        pair(Key::F, false)}));
  EXPECT_FALSE(state.full_screen_chord);
}

TEST(KeyHookState, FreshnessOfTheCaptureStamp) {
  struct Case {
    bool on;
    std::uint64_t stamp, now;
    bool fresh;
  };
  const Case cases[] = {
      {true, 10'000, 10'000, true},
      {true, 10'000, 11'999, true},
      {true, 10'000, 12'000, false},
      {false, 10'000, 10'001, false},
      // A clock that went back counts as no time passed.
      {true, 10'000, 9'000, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(capture_fresh(c.on, c.stamp, c.now), c.fresh) << c.stamp << " " << c.now;
}

}  // namespace
}  // namespace zorvik::gui::keyhook
