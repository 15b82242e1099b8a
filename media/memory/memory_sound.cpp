#include "zk/media/memory_sound.hpp"

#include <algorithm>
#include <utility>

namespace zk::media {

std::chrono::steady_clock::time_point ManualSoundClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualSoundClock::wait_until(std::condition_variable&, std::unique_lock<std::mutex>&,
                                  std::chrono::steady_clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, deadline);
  moved_.notify_all();
}

void ManualSoundClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
  moved_.notify_all();
}

void ManualSoundClock::block_until(std::chrono::steady_clock::time_point when) {
  std::unique_lock lock(mutex_);
  moved_.wait(lock, [&] { return now_ >= when; });
}

class ScriptedStream final : public AudioStream {
 public:
  ScriptedStream(std::shared_ptr<ScriptedSound> sound, PlaybackCallback playback,
                 CaptureCallback capture, StreamErrorCallback on_error)
      : sound_(std::move(sound)),
        playback_(std::move(playback)),
        capture_(std::move(capture)),
        on_error_(std::move(on_error)) {}

  ~ScriptedStream() override {
    std::lock_guard lock(sound_->mutex_);
    if (playing_) {
      if (sound_->playing_output_ == this) sound_->playback_ = nullptr;
      if (sound_->playing_capture_ == this) sound_->capture_ = nullptr;
      std::erase_if(sound_->errors_, [this](const auto& e) { return e.first == this; });
    }
    ++sound_->dropped_;
    sound_->dropped_changed_.notify_all();
  }

  Status play() override {
    std::lock_guard lock(sound_->mutex_);
    if (sound_->play_failure) return fail(Error::from_text(*sound_->play_failure));
    playing_ = true;
    if (playback_) {
      sound_->playback_ = playback_;
      sound_->playing_output_ = this;
    }
    if (capture_) {
      sound_->capture_ = capture_;
      sound_->playing_capture_ = this;
    }
    sound_->errors_.emplace_back(this, on_error_);
    return {};
  }

 private:
  std::shared_ptr<ScriptedSound> sound_;
  PlaybackCallback playback_;
  CaptureCallback capture_;
  StreamErrorCallback on_error_;
  bool playing_ = false;
};

class ScriptedDevice final : public AudioDevice {
 public:
  explicit ScriptedDevice(std::shared_ptr<ScriptedSound> sound) : sound_(std::move(sound)) {}

  Result<std::string> description() override {
    if (!sound_->description) return fail(Error::from_text("the device has no description"));
    return *sound_->description;
  }
  bool supports_output() override { return sound_->supports_output; }
  Result<DeviceConfig> default_output_config() override {
    if (sound_->config_failure) return fail(Error::from_text(*sound_->config_failure));
    return sound_->config;
  }
  Result<std::unique_ptr<AudioStream>> build_loopback_input(const StreamConfig&, SampleFormat,
                                                            CaptureCallback on_data,
                                                            StreamErrorCallback on_error) override {
    return build(nullptr, std::move(on_data), std::move(on_error));
  }
  Result<std::unique_ptr<AudioStream>> build_output(const StreamConfig&, SampleFormat,
                                                    PlaybackCallback on_data,
                                                    StreamErrorCallback on_error) override {
    if (sound_->clock != nullptr) sound_->clock->block_until(sound_->answer_at);
    return build(std::move(on_data), nullptr, std::move(on_error));
  }

 private:
  Result<std::unique_ptr<AudioStream>> build(PlaybackCallback playback, CaptureCallback capture,
                                             StreamErrorCallback on_error) {
    {
      std::lock_guard lock(sound_->mutex_);
      if (sound_->build_failure) return fail(Error::from_text(*sound_->build_failure));
      ++sound_->built_;
    }
    return std::make_unique<ScriptedStream>(sound_, std::move(playback), std::move(capture),
                                            std::move(on_error));
  }

  std::shared_ptr<ScriptedSound> sound_;
};

std::unique_ptr<AudioDevice> ScriptedAudioLayer::default_output_device() {
  if (!sound_->has_device) return nullptr;
  return std::make_unique<ScriptedDevice>(sound_);
}

void ScriptedSound::fail_streams(const std::string& text) {
  std::vector<std::pair<const AudioStream*, StreamErrorCallback>> callbacks;
  {
    std::lock_guard lock(mutex_);
    callbacks = errors_;
  }
  for (auto& [stream, callback] : callbacks)
    callback(Error::from_text(text));
}

int ScriptedSound::streams_built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

int ScriptedSound::streams_dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool ScriptedSound::wait_dropped(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return dropped_changed_.wait_for(lock, limit, [&] { return dropped_ >= count; });
}

}  // namespace zk::media
