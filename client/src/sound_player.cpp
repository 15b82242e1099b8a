#include "zk/client/sound_player.hpp"

#include "zk/media/thread_priority.hpp"

namespace zk::client {

zk::Result<std::unique_ptr<SoundPlayer>> SoundPlayer::open(zk::media::AudioOutputOptions options) {
  // Called on the sound thread itself; a refusal leaves it at its normal priority.
  zk::media::raise_thread_priority(zk::media::ThreadRole::Audio);
  auto output = zk::media::AudioOutput::start(std::move(options));
  if (!output) return zk::fail(std::move(output.error()));
  auto decoder = zk::media::OpusDecoder::create();
  if (!decoder) return zk::fail(std::move(decoder.error()));
  return std::make_unique<SoundPlayer>(std::move(*output), std::move(*decoder));
}

zk::Status SoundPlayer::play_audio_packet(std::optional<std::span<const std::uint8_t>> packet) {
  auto samples = decoder_.decode(packet);
  if (!samples) return zk::fail(std::move(samples.error()));
  output_.push(*samples);
  return {};
}

}  // namespace zk::client
