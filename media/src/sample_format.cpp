#include "zk/media/sample_format.hpp"

#include <algorithm>
#include <cmath>

namespace zk::media {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "I8";
    case SampleFormat::I16:
      return "I16";
    case SampleFormat::I24:
      return "I24";
    case SampleFormat::I32:
      return "I32";
    case SampleFormat::I64:
      return "I64";
    case SampleFormat::U8:
      return "U8";
    case SampleFormat::U16:
      return "U16";
    case SampleFormat::U24:
      return "U24";
    case SampleFormat::U32:
      return "U32";
    case SampleFormat::U64:
      return "U64";
    case SampleFormat::F32:
      return "F32";
    case SampleFormat::F64:
      return "F64";
  }
  return "?";
}

bool is_served_format(SampleFormat format) {
  return format == SampleFormat::I16 || format == SampleFormat::I32 ||
         format == SampleFormat::U16 || format == SampleFormat::F32;
}

template <>
std::int16_t float_to_sample<std::int16_t>(float s) {
  if (std::isnan(s)) return 0;
  const float v = std::clamp(s * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(v);
}

template <>
std::int32_t float_to_sample<std::int32_t>(float s) {
  if (std::isnan(s)) return 0;
  const float v = s * 2147483648.0f;
  // 2^31 itself is the first float beyond the range.
  if (v >= 2147483648.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

template <>
std::uint16_t float_to_sample<std::uint16_t>(float s) {
  return static_cast<std::uint16_t>(float_to_sample<std::int16_t>(s) + 32768);
}

}  // namespace zk::media
