// Sample formats of sound devices and their conversion to and from the program's 32-bit float
// samples (nominally -1.0 to 1.0). Pure functions, shared by every sound back end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

namespace zk::media {

// The formats a device can name. Only I16, I32, U16 and F32 are served.
enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);
bool is_served_format(SampleFormat format);

// Device to float.
inline float sample_to_float(float v) {
  return v;
}
inline float sample_to_float(std::int16_t v) {
  return static_cast<float>(v) * (1.0f / 32768.0f);
}
inline float sample_to_float(std::int32_t v) {
  return static_cast<float>(v) * (1.0f / 2147483648.0f);
}
inline float sample_to_float(std::uint16_t v) {
  return static_cast<float>(static_cast<std::int32_t>(v) - 32768) * (1.0f / 32768.0f);
}

// Float to device: scaled in float, truncated toward zero, saturated; NaN gives silence. F32 is
// copied, not clamped.
template <class T>
T float_to_sample(float s);
template <>
inline float float_to_sample<float>(float s) {
  return s;
}
template <>
std::int16_t float_to_sample<std::int16_t>(float s);
template <>
std::int32_t float_to_sample<std::int32_t>(float s);
template <>
std::uint16_t float_to_sample<std::uint16_t>(float s);

// What a device plays when there is nothing to play.
template <class T>
constexpr T silence_sample() {
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    return 32768;
  } else {
    return T{};
  }
}

// A device buffer in one of the served formats, as the sound back end hands it over.
using CapturedSamples = std::variant<std::span<const float>, std::span<const std::int16_t>,
                                     std::span<const std::int32_t>, std::span<const std::uint16_t>>;
using PlaybackSamples = std::variant<std::span<float>, std::span<std::int16_t>,
                                     std::span<std::int32_t>, std::span<std::uint16_t>>;

}  // namespace zk::media
