// Sound on the default output device: capturing what it plays, for the host's sound thread, and
// playing the remote sound on the controller through a play-out queue on "zorvik-audio-out".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/base/queue.hpp"
#include "zk/media/audio_layer.hpp"
#include "zk/media/playout_queue.hpp"
#include "zk/media/sound_clock.hpp"

namespace zk::media {

// One device buffer of captured sound as floats, interleaved with the device's channel count at
// the device's rate.
using SampleChunk = std::vector<float>;
// The host's sound thread reads captured chunks from a channel this long; later ones are dropped.
inline constexpr std::size_t kCaptureChunks = 64;

struct LoopbackCapture {
  std::unique_ptr<AudioStream> stream;  // dropping it stops capture and closes the channel
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::string device;  // the description, "?" when unreadable: for "sound device {}"
};

// Captures what the default output device plays, each device buffer converted to floats and
// offered to `sender` without waiting. "no default sound output"; the layer's errors with the
// context "sound device {}"; "unsupported sample format {}".
Result<LoopbackCapture> open_loopback_capture(AudioLayer& layer, base::Sender<SampleChunk> sender);
Result<LoopbackCapture> open_loopback_capture(base::Sender<SampleChunk> sender);

struct PlaybackStream {
  std::unique_ptr<AudioStream> stream;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::shared_ptr<PlayoutQueue> queue;  // also held by the stream's render callback
  std::string device;
};

// A running output stream on the default device fed from a new play-out queue. "no sound
// output"; the layer's errors without context; "unsupported sample format {}".
Result<PlaybackStream> open_playback_stream(AudioLayer& layer,
                                            std::chrono::milliseconds latency = {});

struct AudioOutputOptions {
  std::shared_ptr<AudioLayer> layer;               // null: the system's
  SoundClock* clock = nullptr;                     // null: the system's; must outlive start()
  std::chrono::milliseconds answer_limit{10'000};  // how long start() waits for the device
  // Kept queued at the device: zero is the layer's short default, for sound that must keep up
  // with a remote computer; a one-shot sound asks for more, so a busy machine leaves no gap.
  std::chrono::milliseconds latency{0};
};

// Plays 48000 Hz stereo pushed by its owner on the default output device.
class AudioOutput {
 public:
  // Opens the device on "zorvik-audio-out" and waits up to the answer limit: "the sound system
  // did not answer" (the thread is told to stop and left to end by itself), the device's error,
  // or "sound device {}: no sample rate".
  static Result<AudioOutput> start(AudioOutputOptions options = {});

  AudioOutput(AudioOutput&&) noexcept;
  AudioOutput& operator=(AudioOutput&&) noexcept;
  // Stops the output thread and waits for it; it notices within about 100 ms.
  ~AudioOutput();

  // Interleaved stereo at 48000 Hz, any length. Never fails and never waits for the device;
  // may be called from several threads.
  void push(std::span<const float> samples);

  std::uint16_t channels() const;
  std::uint32_t sample_rate() const;
  const PlayoutQueue& queue() const;

 private:
  struct State;
  explicit AudioOutput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zk::media
