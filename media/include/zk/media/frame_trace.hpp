// Steady-clock stamps of one video frame on its way from the host's screen to the viewer, so
// that each step's share of the delay is measured rather than guessed. Stamps are told by frame
// number to whoever measures; nobody is told when no tracer is set.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zk::media {

enum class TraceStep : std::uint8_t {
  kDamage,   // the capturer saw the screen change that the picture shows
  kCapture,  // the picture was taken
  kConvert,  // its conversion to I420 was done
  kEncode,   // its encoding was done
  kWrite,    // the host's writer handed it to the connection
  kRead,     // the controller's reader took it off the connection
  kDecode,   // the controller decoded it
  kPresent,  // the viewer showed it
};
inline constexpr std::size_t kTraceSteps = 8;

std::string_view trace_step_name(TraceStep step);

using TraceClock = std::chrono::steady_clock;

struct FrameTrace {
  // The epoch means "not stamped".
  std::array<TraceClock::time_point, kTraceSteps> at{};

  void stamp(TraceStep step, TraceClock::time_point when) {
    at[static_cast<std::size_t>(step)] = when;
  }
  bool has(TraceStep step) const {
    return at[static_cast<std::size_t>(step)] != TraceClock::time_point{};
  }
  TraceClock::time_point operator[](TraceStep step) const {
    return at[static_cast<std::size_t>(step)];
  }
};

// Told of each stamp of a frame (the host's frame number); any thread may call it.
using FrameTracer =
    std::function<void(std::uint64_t frame, TraceStep step, TraceClock::time_point when)>;

}  // namespace zk::media
