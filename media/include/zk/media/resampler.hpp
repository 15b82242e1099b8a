// Interleaved float samples from one rate and channel count to another, by linear interpolation,
// carrying the stream across calls: the capture device's format to the codec's 48000 Hz stereo on
// the host, and the codec's format to the output device's on the controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::media {

class Resampler {
 public:
  // "no sample rate" when either rate is 0 (callers put "sound device {}" in front). A channel
  // count of 0 is taken as 1.
  static Result<Resampler> create(std::uint32_t in_rate, std::uint16_t in_channels,
                                  std::uint32_t out_rate, std::uint16_t out_channels);

  // Appends the converted samples of `input` to `output`, which it never clears. An incomplete
  // last input frame is ignored. One channel feeds every output channel; otherwise output channel
  // j takes input channel j, or input channel j mod 2 beyond the input's channels.
  void process(std::span<const float> input, std::vector<float>& output);

  std::uint32_t in_rate() const { return in_rate_; }
  std::uint32_t out_rate() const { return out_rate_; }
  std::size_t in_channels() const { return in_channels_; }
  std::size_t out_channels() const { return out_channels_; }

 private:
  Resampler(std::uint32_t in_rate, std::size_t in_channels, std::uint32_t out_rate,
            std::size_t out_channels);

  bool has_carried_ = false;
  std::vector<float> work_;  // the carried frame, then this call's frames, in the output layout
  std::size_t in_channels_;
  std::size_t out_channels_;
  double position_ = 0.0;  // in frames, counted from the carried frame
  std::uint32_t in_rate_;
  std::uint32_t out_rate_;
};

}  // namespace zk::media
