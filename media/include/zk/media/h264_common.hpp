// What the H.264 encoders and the decoder share: one encoded picture, the log lines of the
// codec and the clock their time rules read.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "zk/media/log_sink.hpp"

namespace zk::media {

// The NAL units of one picture with their start codes; empty when the encoder gave nothing.
struct EncodedPicture {
  std::vector<std::uint8_t> data;
  bool keyframe = false;
  // Steady-clock time at which the picture's conversion for the encoder was done; the epoch
  // when the encoder does not say.
  std::chrono::steady_clock::time_point converted{};
};

// Packed RGBA, rows top to bottom without gaps.
struct RgbaPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The codec's lines, written to the process log under the target "zk_media::codec".
LogSinks codec_log_sinks();

using CodecClock = std::function<std::chrono::steady_clock::time_point()>;

inline CodecClock system_codec_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

// Whole milliseconds from `from` to `to`; 0 when the clock reads earlier than `from`.
inline std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point from,
                                    std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace zk::media
