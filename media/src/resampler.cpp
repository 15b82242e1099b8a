#include "zk/media/resampler.hpp"

#include <algorithm>

namespace zk::media {

Result<Resampler> Resampler::create(std::uint32_t in_rate, std::uint16_t in_channels,
                                    std::uint32_t out_rate, std::uint16_t out_channels) {
  // A zero rate would make the step 0 (an endless loop) or infinite.
  if (in_rate == 0 || out_rate == 0) return fail(Error::from_text("no sample rate"));
  return Resampler(in_rate, std::max<std::size_t>(in_channels, 1), out_rate,
                   std::max<std::size_t>(out_channels, 1));
}

Resampler::Resampler(std::uint32_t in_rate, std::size_t in_channels, std::uint32_t out_rate,
                     std::size_t out_channels)
    : in_channels_(in_channels),
      out_channels_(out_channels),
      in_rate_(in_rate),
      out_rate_(out_rate) {}

void Resampler::process(std::span<const float> input, std::vector<float>& output) {
  const std::size_t in_frames = input.size() / in_channels_;
  const std::size_t oc = out_channels_;

  // The carried frame stays at the front of the work buffer; this call's frames go after it.
  const std::size_t carried = has_carried_ ? 1 : 0;
  work_.resize((carried + in_frames) * oc);
  float* dst = work_.data() + carried * oc;
  for (std::size_t f = 0; f < in_frames; ++f) {
    const float* src = input.data() + f * in_channels_;
    for (std::size_t j = 0; j < oc; ++j) {
      std::size_t from = 0;
      if (in_channels_ > 1) from = j < in_channels_ ? j : j % 2;
      *dst++ = src[from];
    }
  }

  const std::size_t frames = carried + in_frames;
  if (frames < 2) {
    // Nothing to interpolate between: this input is lost and the state stays.
    work_.resize(carried * oc);
    return;
  }

  if (in_rate_ == out_rate_) {
    output.insert(output.end(), work_.begin() + static_cast<std::ptrdiff_t>(carried * oc),
                  work_.end());
  } else {
    const double step = static_cast<double>(in_rate_) / static_cast<double>(out_rate_);
    output.reserve(output.size() +
                   (static_cast<std::size_t>(static_cast<double>(frames) / step) + 2) * oc);
    while (position_ + 1.0 < static_cast<double>(frames)) {
      const std::size_t i = position_ > 0.0 ? static_cast<std::size_t>(position_) : 0;
      const auto t = static_cast<float>(position_ - static_cast<double>(i));
      const float* a = work_.data() + i * oc;
      const float* b = a + oc;
      for (std::size_t c = 0; c < oc; ++c)
        output.push_back(a[c] + (b[c] - a[c]) * t);
      position_ += step;
    }
    position_ -= static_cast<double>(frames - 1);
  }

  // Keep the last frame at the front for the next call.
  std::copy(work_.end() - static_cast<std::ptrdiff_t>(oc), work_.end(), work_.begin());
  work_.resize(oc);
  has_carried_ = true;
}

}  // namespace zk::media
