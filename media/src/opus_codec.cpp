#include "zk/media/opus_codec.hpp"

#include <opus/opus.h>

#include <algorithm>

namespace zk::media {

void OpusEncoder::Destroy::operator()(::OpusEncoder* state) const {
  opus_encoder_destroy(state);
}

void OpusDecoder::Destroy::operator()(::OpusDecoder* state) const {
  opus_decoder_destroy(state);
}

Result<OpusEncoder> OpusEncoder::create(std::uint32_t bitrate) {
  int code = OPUS_OK;
  ::OpusEncoder* state = opus_encoder_create(static_cast<opus_int32>(kCodecSampleRate),
                                             kCodecChannels, OPUS_APPLICATION_AUDIO, &code);
  if (state == nullptr || code != OPUS_OK) {
    if (state != nullptr) opus_encoder_destroy(state);
    return fail(Error::format("opus encoder: {}", opus_strerror(code)));
  }
  OpusEncoder encoder(state);
  // Tuning only: a refusal leaves the library's defaults.
  opus_encoder_ctl(state, OPUS_SET_SIGNAL(OPUS_SIGNAL_MUSIC));
  opus_encoder_ctl(state, OPUS_SET_COMPLEXITY(8));
  if (auto set = encoder.set_bitrate(bitrate); !set) return fail(std::move(set.error()));
  return encoder;
}

Status OpusEncoder::set_bitrate(std::uint32_t bitrate) {
  // Above the int range the value would turn into OPUS_BITRATE_MAX or OPUS_AUTO.
  const auto value = static_cast<opus_int32>(std::min(bitrate, kCodecMaxBitrate));
  const int code = opus_encoder_ctl(state_.get(), OPUS_SET_BITRATE(value));
  if (code != OPUS_OK)
    return fail(Error::format("opus bitrate {}: {}", bitrate, opus_strerror(code)));
  return {};
}

Result<std::vector<std::uint8_t>> OpusEncoder::encode(std::span<const float> frame) {
  if (frame.size() != kCodecFrameFloats)
    return fail(Error::format("opus: {} samples, expected {}", frame.size(), kCodecFrameFloats));
  std::vector<std::uint8_t> packet(kCodecMaxPacketBytes);
  const opus_int32 n =
      opus_encode_float(state_.get(), frame.data(), static_cast<int>(kCodecFrameSamples),
                        packet.data(), static_cast<opus_int32>(packet.size()));
  if (n < 0) return fail(Error::format("opus encode: {}", opus_strerror(n)));
  packet.resize(static_cast<std::size_t>(n));
  return packet;
}

OpusDecoder::OpusDecoder(::OpusDecoder* state)
    : state_(state), scratch_(new float[kCodecMaxDecodeSamples * kCodecChannels]) {}

Result<OpusDecoder> OpusDecoder::create() {
  int code = OPUS_OK;
  ::OpusDecoder* state =
      opus_decoder_create(static_cast<opus_int32>(kCodecSampleRate), kCodecChannels, &code);
  if (state == nullptr || code != OPUS_OK) {
    if (state != nullptr) opus_decoder_destroy(state);
    return fail(Error::format("opus decoder: {}", opus_strerror(code)));
  }
  return OpusDecoder(state);
}

Result<std::vector<float>> OpusDecoder::decode(
    std::optional<std::span<const std::uint8_t>> packet) {
  int n = 0;
  if (packet) {
    n = opus_decode_float(state_.get(), packet->data(), static_cast<opus_int32>(packet->size()),
                          scratch_.get(), static_cast<int>(kCodecMaxDecodeSamples), 0);
  } else {
    n = opus_decode_float(state_.get(), nullptr, 0, scratch_.get(),
                          static_cast<int>(kCodecFrameSamples), 0);
  }
  if (n < 0) return fail(Error::format("opus decode: {}", opus_strerror(n)));
  return std::vector<float>(scratch_.get(),
                            scratch_.get() + std::size_t{2} * static_cast<std::size_t>(n));
}

}  // namespace zk::media
