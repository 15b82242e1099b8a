// The host's sound as this computer plays it: each Opus packet decoded (or one lost packet
// concealed) and queued on the sound output, whose own thread feeds the device.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zk/client/environment.hpp"
#include "zk/media/opus_codec.hpp"
#include "zk/media/sound_devices.hpp"

namespace zk::client {

class SoundPlayer final : public zk::client::AudioPlayer {
 public:
  SoundPlayer(zk::media::AudioOutput output, zk::media::OpusDecoder decoder)
      : output_(std::move(output)), decoder_(std::move(decoder)) {}

  // Raises the calling thread's priority for sound, starts the output (waiting for its device
  // at most `options.answer_limit`), then makes the decoder; the output stops again when the
  // decoder cannot be made.
  static zk::Result<std::unique_ptr<SoundPlayer>> open(zk::media::AudioOutputOptions options);

  // The decoder's error for a damaged packet; nothing reaches the output then.
  zk::Status play_audio_packet(std::optional<std::span<const std::uint8_t>> packet) override;

  const zk::media::AudioOutput& output() const { return output_; }

 private:
  zk::media::AudioOutput output_;
  zk::media::OpusDecoder decoder_;
};

}  // namespace zk::client
