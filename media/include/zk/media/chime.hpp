// The short two-tone sound that announces a chat message, made in the program and played on a
// sound output of its own, away from the windows and the session.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "zk/media/sound_devices.hpp"

namespace zk::media {

// 880 Hz for 0.12 s, then 1318.5 Hz for 0.22 s, each rising over 10 ms and fading out:
// interleaved stereo at 48000 Hz, 16320 frames.
std::vector<float> chime_samples();

// Plays one chime on a new output, fed at the pace it plays, and returns once it has been played
// out (0.9 s after the output opened). No output, or a sound system that does not answer:
// nothing, silently.
void play_chime(AudioOutputOptions options = {});

// Rings on one worker thread "zorvik-chime", started when needed: a ring while a chime plays
// waits for it, and further rings join the one waiting, so a flood of messages rings at most
// twice and never starts more than one thread.
class ChimeBell {
 public:
  using Play = std::function<void()>;
  explicit ChimeBell(Play play = [] { play_chime(); });

  // Returns at once.
  void ring();
  // A chime is playing or waiting.
  bool ringing() const;
  // Waits up to `limit` until no chime plays or waits; false if one still does.
  bool wait_quiet(std::chrono::milliseconds limit) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Rings the process's bell.
void spawn_chime();

}  // namespace zk::media
