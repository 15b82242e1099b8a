// In-memory stand-ins for the sound seams: a clock that moves only when told or waited on, and a
// scripted output device whose streams the test drives by hand, as a device's own threads would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zk/media/audio_layer.hpp"
#include "zk/media/sound_clock.hpp"

namespace zk::media {

// A wait on this clock moves it to the wait's deadline at once.
class ManualSoundClock final : public SoundClock {
 public:
  std::chrono::steady_clock::time_point now() override;
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  std::chrono::steady_clock::time_point deadline) override;
  void advance(std::chrono::nanoseconds duration);
  // Blocks the calling thread until the clock reads `when` or later.
  void block_until(std::chrono::steady_clock::time_point when);

 private:
  std::mutex mutex_;
  std::condition_variable moved_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

// The scripted device and its streams. Set the fields before the device is used; drive the
// streams with the member functions.
class ScriptedSound {
 public:
  bool has_device = true;
  std::optional<std::string> description = "Scripted output";
  bool supports_output = true;
  DeviceConfig config{2, 48000, SampleFormat::F32};
  std::optional<std::string> config_failure;  // reading the configuration fails with this
  std::optional<std::string> build_failure;   // building a stream fails with this
  std::optional<std::string> play_failure;    // starting a stream fails with this
  // With a clock, opening an output stream waits until the clock reads `answer_at`.
  ManualSoundClock* clock = nullptr;
  std::chrono::steady_clock::time_point answer_at{};

  // One render call of the playing output stream with a buffer of `samples` places; nothing
  // when no output stream plays.
  template <class T>
  std::optional<std::vector<T>> render(std::size_t samples) {
    std::vector<T> buffer(samples);
    PlaybackCallback callback;
    {
      std::lock_guard lock(mutex_);
      callback = playback_;
    }
    if (!callback) return std::nullopt;
    callback(PlaybackSamples{std::span<T>(buffer)});
    return buffer;
  }

  // One device buffer to the playing capture stream; false when none plays.
  template <class T>
  bool deliver(const std::vector<T>& samples) {
    CaptureCallback callback;
    {
      std::lock_guard lock(mutex_);
      callback = capture_;
    }
    if (!callback) return false;
    callback(CapturedSamples{std::span<const T>(samples)});
    return true;
  }

  // A stream error on every playing stream.
  void fail_streams(const std::string& text);

  int streams_built() const;
  int streams_dropped() const;
  // Waits (a real wait, bounded by `limit`) until `count` streams have been dropped.
  bool wait_dropped(int count, std::chrono::milliseconds limit);

 private:
  friend class ScriptedStream;
  friend class ScriptedDevice;
  mutable std::mutex mutex_;
  std::condition_variable dropped_changed_;
  // The latest streams started; earlier ones keep running unseen.
  PlaybackCallback playback_;
  CaptureCallback capture_;
  const AudioStream* playing_output_ = nullptr;
  const AudioStream* playing_capture_ = nullptr;
  std::vector<std::pair<const AudioStream*, StreamErrorCallback>> errors_;
  int built_ = 0;
  int dropped_ = 0;
};

class ScriptedAudioLayer final : public AudioLayer {
 public:
  explicit ScriptedAudioLayer(std::shared_ptr<ScriptedSound> sound) : sound_(std::move(sound)) {}
  std::unique_ptr<AudioDevice> default_output_device() override;

 private:
  std::shared_ptr<ScriptedSound> sound_;
};

}  // namespace zk::media
