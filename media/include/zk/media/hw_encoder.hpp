// Hardware H.264 encoders of the graphics card. Each is made for one picture size, bitrate and
// frame rate and keeps them for its life; any error it returns ends hardware encoding for good.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::media {

class MfH264Encoder {
 public:
  virtual ~MfH264Encoder() = default;

  // The device's own name, shown as "graphics card ({})".
  virtual std::string name() const = 0;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual std::uint32_t bitrate() const = 0;
  virtual std::uint32_t frame_rate() const = 0;

  // `pixels`: RGBA rows `row_length` bytes apart, of which each row's first width x 4 bytes
  // are the picture. "frame too small" when fewer than row_length x height bytes are given.
  virtual zk::Result<EncodedPicture> encode(std::span<const std::uint8_t> pixels,
                                            std::size_t row_length, std::uint64_t sample_time_ms,
                                            bool keyframe) = 0;
};

class HwEncoderFactory {
 public:
  virtual ~HwEncoderFactory() = default;

  // Width and height even, at least 2.
  virtual zk::Result<std::unique_ptr<MfH264Encoder>> create(std::uint32_t width,
                                                            std::uint32_t height,
                                                            std::uint32_t bitrate,
                                                            std::uint32_t frame_rate) = 0;
};

inline constexpr const char* kNoHardwareEncoderText = "no hardware H.264 encoder";

// This system's hardware encoders. On Linux there is none yet: every `create` fails with
// "no hardware H.264 encoder".
std::shared_ptr<HwEncoderFactory> system_hw_encoder_factory();

}  // namespace zk::media
