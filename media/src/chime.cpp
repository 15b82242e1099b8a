#include "zk/media/chime.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <span>
#include <system_error>
#include <thread>

#include "zk/base/thread_name.hpp"
#include "zk/media/audio_layer.hpp"
#include "zk/media/playout_queue.hpp"
#include "zk/media/sound_clock.hpp"

namespace zk::media {

namespace {

struct Tone {
  float hz;
  float seconds;
};
constexpr Tone kTones[] = {{880.0F, 0.12F}, {1318.5F, 0.22F}};
constexpr float kRate = 48000.0F;

}  // namespace

std::vector<float> chime_samples() {
  std::vector<float> samples;
  samples.reserve(2 * 16320);
  for (const Tone& tone : kTones) {
    const auto frames = static_cast<std::size_t>(tone.seconds * kRate);
    for (std::size_t k = 0; k < frames; ++k) {
      const float t = static_cast<float>(k) / kRate;
      const float wave = std::sin(2.0F * std::numbers::pi_v<float> * tone.hz * t);
      const float attack = std::min(t / 0.01F, 1.0F);
      const float fall = 1.0F - static_cast<float>(k) / static_cast<float>(frames);
      const float sample = fall * fall * attack * wave * 0.25F;
      samples.push_back(sample);
      samples.push_back(sample);
    }
  }
  return samples;
}

void play_chime(AudioOutputOptions options) {
  using Clock = std::chrono::steady_clock;
  // A chime need not keep up with anything: the device holds 200 ms of it, so a sound thread
  // held back that long by a busy machine still leaves no gap.
  if (options.latency.count() == 0) options.latency = std::chrono::milliseconds(200);
  const auto held = options.latency;
  auto output = AudioOutput::start(std::move(options));
  if (!output) return;
  // The play-out queue keeps at most 250 ms and waits for 60 ms again whenever it runs dry: the
  // 340 ms go in 20 ms pieces whenever less than 180 ms is queued, so a thread held back for up
  // to that long by a busy machine still leaves no gap in the tones.
  const PlayoutQueue& queue = output->queue();
  const std::size_t per_ms =
      std::max<std::size_t>(1, std::size_t{output->sample_rate()} * output->channels() / 1000);
  const std::vector<float> samples = chime_samples();
  const std::span<const float> all(samples);
  constexpr std::size_t kPiece = 2 * 960;
  std::size_t at = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < deadline) {
    while (at < all.size() && queue.queued() < 180 * per_ms) {
      const std::size_t n = std::min(kPiece, all.size() - at);
      output->push(all.subspan(at, n));
      at += n;
    }
    if (at == all.size() && queue.queued() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // What the device has taken still has to be heard before the stream goes.
  std::this_thread::sleep_for(held + std::chrono::milliseconds(100));
}

struct ChimeBell::State {
  Play play;
  mutable std::mutex mutex;
  mutable std::condition_variable quiet;
  bool playing = false;
  bool waiting = false;
};

ChimeBell::ChimeBell(Play play) : state_(std::make_shared<State>()) {
  state_->play = std::move(play);
}

void ChimeBell::ring() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->playing) {
      state_->waiting = true;
      return;
    }
    state_->playing = true;
  }
  // The worker holds the state, so a bell that goes first leaves it nothing dangling.
  try {
    base::spawn_named("zorvik-chime", [state = state_] {
      for (;;) {
        state->play();
        std::lock_guard lock(state->mutex);
        if (!state->waiting) {
          state->playing = false;
          state->quiet.notify_all();
          return;
        }
        state->waiting = false;
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no chime.
    std::lock_guard lock(state_->mutex);
    state_->playing = false;
  }
}

bool ChimeBell::ringing() const {
  std::lock_guard lock(state_->mutex);
  return state_->playing;
}

bool ChimeBell::wait_quiet(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->quiet.wait_for(lock, limit, [&] { return !state_->playing; });
}

namespace {

ChimeBell& process_bell() {
  static ChimeBell* const bell = [] {
    // A chime still playing at exit would use the sound layer and clock as they are destroyed.
    // Both are made here, before the wait at exit is set up, so they are destroyed after it.
    system_audio_layer();
    system_sound_clock();
    auto* made = new ChimeBell();  // never destroyed: its worker may still hold it
    std::atexit([] { process_bell().wait_quiet(std::chrono::seconds(5)); });
    return made;
  }();
  return *bell;
}

}  // namespace

void spawn_chime() {
  process_bell().ring();
}

}  // namespace zk::media
