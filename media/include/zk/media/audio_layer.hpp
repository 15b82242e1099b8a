// The platform seam of sound: the default output device, its configuration, and streams that
// capture what it plays (loopback) or play into it. PulseAudio on Linux; a scripted device in
// tests. Data callbacks run on the layer's own stream threads and must never wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/sample_format.hpp"

namespace zk::media {

// A device's default output configuration.
struct DeviceConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// What a stream is built with: the default's channels and rate, and the device's default buffer
// size (the layer chooses it; it keeps fragments short).
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // How much a playback stream keeps queued at the device; zero: the layer's short default.
  std::chrono::milliseconds latency{0};
};

// "StreamConfig { channels: 2, sample_rate: 48000, buffer_size: Default }", for debug lines.
std::string stream_config_text(const StreamConfig& config);

using CaptureCallback = std::function<void(const CapturedSamples&)>;
// Fills every place of the buffer it is given.
using PlaybackCallback = std::function<void(const PlaybackSamples&)>;
using StreamErrorCallback = std::function<void(const Error&)>;

// A built stream; dropping it stops it and releases the device and its callbacks.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Starts the data flow. The layer's error ("Stream command channel closed") when it cannot.
  virtual Status play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // The device's description, for "sound device {}".
  virtual Result<std::string> description() = 0;
  virtual bool supports_output() = 0;
  virtual Result<DeviceConfig> default_output_config() = 0;
  // A stream capturing what this output device plays.
  virtual Result<std::unique_ptr<AudioStream>> build_loopback_input(
      const StreamConfig& config, SampleFormat format, CaptureCallback on_data,
      StreamErrorCallback on_error) = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_output(const StreamConfig& config,
                                                            SampleFormat format,
                                                            PlaybackCallback on_data,
                                                            StreamErrorCallback on_error) = 0;
};

class AudioLayer {
 public:
  virtual ~AudioLayer() = default;
  // Null when there is none (on PulseAudio also when no server can be reached).
  virtual std::unique_ptr<AudioDevice> default_output_device() = 0;
};

// The system's layer: PulseAudio at its default server.
std::shared_ptr<AudioLayer> system_audio_layer();

}  // namespace zk::media
