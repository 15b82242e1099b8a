// The host's H.264 encoder front: a hardware encoder while one serves, OpenH264 from the moment
// none exists, hardware is switched off, or the hardware encoder fails (for good).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"
#include "zk/media/hw_encoder.hpp"
#include "zk/media/openh264_encoder.hpp"

namespace zk::media {

// `ZORVIK_ENCODER` equal to "software" ignoring ASCII case.
bool encoder_setting_is_software(std::optional<std::string_view> setting);

struct VideoEncoderOptions {
  std::shared_ptr<HwEncoderFactory> hardware;  // unset: this system's hardware encoders
  CodecClock clock;                            // unset: the steady clock
  std::optional<LogSinks> log;                 // unset: the process log
  // The `ZORVIK_ENCODER` value; unset reads the environment.
  std::optional<std::optional<std::string>> encoder_setting;
  OpenH264EncoderOptions software;  // its clock and log default to the ones above
};

class VideoEncoder {
 public:
  // Never fails; makes no encoder instance yet.
  VideoEncoder(std::uint32_t bitrate, std::uint32_t frame_rate, bool prefer_hardware,
               VideoEncoderOptions options = {});
  ~VideoEncoder();
  VideoEncoder(VideoEncoder&&) noexcept;
  VideoEncoder& operator=(VideoEncoder&&) noexcept;

  // New targets; hardware encoders compare against them at the next picture.
  void set_rate(std::uint32_t bitrate, std::uint32_t frame_rate);

  // The next picture is a keyframe, whichever encoder makes it.
  void request_keyframe();

  // `pixels`: packed RGBA, at least width x height x 4 bytes. Hardware errors never reach the
  // caller (the picture is encoded on the processor instead); software errors do. `changed`:
  // the rows that differ from the previous call's picture, when known.
  zk::Result<EncodedPicture> encode(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height,
                                    std::optional<RowSpan> changed = std::nullopt);

  bool software_only() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::media
