// The software H.264 encoder on OpenH264: a lazily made instance per picture size, slices on
// several threads, rates followed in place, and a permanent change to OpenH264's camera mode
// when screen-content pictures take too long on this processor.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/h264_common.hpp"

class ISVCEncoder;

namespace zk::media {

// How instances are made and released; tests put a recording instance behind it.
struct OpenH264Library {
  // Stores the new instance; a non-zero result is the library's failure code.
  std::function<int(ISVCEncoder**)> create_encoder;
  std::function<void(ISVCEncoder*)> destroy_encoder;
};

OpenH264Library system_openh264_library();

// The slice thread count: `ZORVIK_ENCODER_THREADS` as an unsigned 16-bit number with an
// optional leading "+", limited to 1..8; otherwise the processor count, at most 4.
std::uint16_t encoder_thread_count(std::optional<std::string_view> setting, unsigned cpu_count);
std::uint16_t encoder_thread_count_from_environment();

inline constexpr std::uint32_t kEncoderMaxLongSide = 3840;
inline constexpr std::uint32_t kEncoderMaxShortSide = 2160;

struct OpenH264EncoderOptions {
  std::optional<std::uint16_t> threads;  // unset: from the environment
  std::chrono::nanoseconds slow_threshold = std::chrono::milliseconds(30);
  CodecClock clock;                        // unset: the steady clock
  std::optional<LogSinks> log;             // unset: the process log
  std::optional<OpenH264Library> library;  // unset: the system library
};

class OpenH264Encoder {
 public:
  // Makes no instance yet; never fails.
  OpenH264Encoder(std::uint32_t bitrate, std::uint32_t frame_rate,
                  OpenH264EncoderOptions options = {});
  ~OpenH264Encoder();
  OpenH264Encoder(OpenH264Encoder&&) noexcept;
  OpenH264Encoder& operator=(OpenH264Encoder&&) noexcept;

  // Applies new rates to the running instance, or keeps them for the next one; a refusal
  // restarts the instance at the next picture.
  void set_rate(std::uint32_t bitrate, std::uint32_t frame_rate);

  // Makes the next picture an IDR picture.
  void force_keyframe();

  // `pixels`: packed RGBA, at least width x height x 4 bytes. Odd sizes lose their last column
  // or row. `changed`: the rows that differ from the picture of the previous call, when known;
  // only those are converted again.
  zk::Result<EncodedPicture> encode(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height,
                                    std::optional<RowSpan> changed = std::nullopt);

  bool fast_mode() const;
  bool has_instance() const;
  std::uint16_t thread_count() const;
  // Slices of the present instance: the thread count once the slice step took, else 1.
  std::uint32_t slice_count() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::media
