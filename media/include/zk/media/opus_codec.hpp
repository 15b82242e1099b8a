// The sound codec: Opus at 48000 Hz stereo in 20 ms frames, one packet of at most 1500 bytes per
// frame. The host encodes what it captures; the controller decodes and conceals lost packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zk/base/error.hpp"

struct OpusEncoder;
struct OpusDecoder;

namespace zk::media {

inline constexpr std::uint32_t kCodecSampleRate = 48000;
inline constexpr std::uint16_t kCodecChannels = 2;
inline constexpr std::size_t kCodecFrameSamples = 960;  // per channel: 20 ms
inline constexpr std::size_t kCodecFrameFloats = kCodecFrameSamples * kCodecChannels;
inline constexpr std::size_t kCodecMaxPacketBytes = 1500;
// The longest Opus packet, 120 ms, per channel.
inline constexpr std::size_t kCodecMaxDecodeSamples = 5760;
// Opus takes no more; larger wishes are passed as this rather than wrapping into the library's
// special values.
inline constexpr std::uint32_t kCodecMaxBitrate = 510'000;

class OpusEncoder {
 public:
  // General audio, music signal, complexity 8, at `bitrate` bit/s.
  // "opus encoder: {}" or "opus bitrate {}: {}" with the library's text.
  static Result<OpusEncoder> create(std::uint32_t bitrate);

  // "opus bitrate {}: {}" (the bitrate asked for and the library's text); the old bitrate stays.
  Status set_bitrate(std::uint32_t bitrate);

  // `frame`: exactly 1920 interleaved floats, else "opus: {} samples, expected 1920".
  // "opus encode: {}" when the library fails; the encoder stays usable.
  Result<std::vector<std::uint8_t>> encode(std::span<const float> frame);

 private:
  struct Destroy {
    void operator()(::OpusEncoder* state) const;
  };
  explicit OpusEncoder(::OpusEncoder* state) : state_(state) {}
  std::unique_ptr<::OpusEncoder, Destroy> state_;
};

class OpusDecoder {
 public:
  // "opus decoder: {}" with the library's text.
  static Result<OpusDecoder> create();

  // Interleaved stereo floats, two for each decoded sample per channel. Without a packet one lost
  // 20 ms frame is concealed (1920 floats). "opus decode: {}" for a damaged packet; the decoder
  // stays usable.
  Result<std::vector<float>> decode(std::optional<std::span<const std::uint8_t>> packet);

 private:
  struct Destroy {
    void operator()(::OpusDecoder* state) const;
  };
  explicit OpusDecoder(::OpusDecoder* state);
  std::unique_ptr<::OpusDecoder, Destroy> state_;
  // Room for the longest packet; the library writes only what it returns.
  std::unique_ptr<float[]> scratch_;
};

}  // namespace zk::media
