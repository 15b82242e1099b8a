// This computer's sound for the controller: "zorvik-audio-in" captures what the default output
// plays, converts it to 48000 Hz stereo, cuts it into 20 ms frames, leaves out long silence,
// encodes each frame with Opus and queues it, numbered from 1, for the session's writer. The
// bitrate may change while it runs; dropping the handle stops the thread and waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/media/audio_layer.hpp"
#include "zk/media/opus_codec.hpp"
#include "zk/media/sound_clock.hpp"
#include "zk/media/stoppable_thread.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/session_entry.hpp"

namespace zorvik::host::audio {

inline constexpr std::string_view kLogTarget = "zorvik::host::audio";

// How long the start waits for the sound thread's first answer.
inline constexpr std::chrono::milliseconds kStartAnswerLimit{10'000};
// The longest wait for captured sound, so that a stop is seen quickly.
inline constexpr std::chrono::milliseconds kChunkWait{200};
// Silent frames still sent after sound (200 ms), so that its end is not cut.
inline constexpr std::uint32_t kSilentFramesSent = 10;
// A frame with no sample louder than this is silent.
inline constexpr float kSilenceLevel = 0.0003f;

struct SoundParts {
  // Null: the system's (PulseAudio).
  std::shared_ptr<zk::media::AudioLayer> layer;
  // The start's wait reads it; null: the steady clock. Must outlive every start.
  zk::media::SoundClock* clock = nullptr;
  std::chrono::milliseconds answer_limit = kStartAnswerLimit;
  bool raise_priority = true;
};

// No sample louder than kSilenceLevel; a sample that is not a number counts as silent.
bool frame_is_silent(std::span<const float> frame);

// Lets sound through, and after it kSilentFramesSent silent frames; a stream that begins in
// silence sends nothing.
class SilenceGate {
 public:
  bool admit(std::span<const float> frame);

 private:
  std::uint32_t silent_ = kSilentFramesSent;
};

// What the sound thread is given at its start.
struct WorkerContext {
  std::shared_ptr<std::atomic<std::uint32_t>> bitrate;
  MessageSender messages;
  zk::media::OpusEncoder encoder;
  std::uint32_t current_bitrate = 0;
  std::shared_ptr<zk::media::AudioLayer> layer;
  bool raise_priority = true;
};

// Starts "zorvik-audio-in" and waits for its first answer up to the answer limit: "the sound
// system did not answer" (the thread is told to stop and left to end by itself), the capture's
// error, or the running thread.
zk::Result<zk::media::StoppableThread> spawn_audio_capture(WorkerContext context,
                                                           const SoundParts& parts);

// Blocking: shares the sound at `bitrate` (not 0), its packets going on `messages`.
zk::Result<std::unique_ptr<session::SoundSharing>> start_sound_sharing(std::uint32_t bitrate,
                                                                       MessageSender messages,
                                                                       const SoundParts& parts);

// The session's seam, on `parts`.
session::SoundStarter sound_starter(SoundParts parts = {});

}  // namespace zorvik::host::audio
