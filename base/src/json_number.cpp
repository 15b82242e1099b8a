// The f32 text: std::to_chars gives the shortest digits that read back to the same value; this
// file only lays them out in the program's notation.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "zk/base/json_writer.hpp"

namespace zk::base {

namespace {

template <class F>
void append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Scientific form "d[.ddd]e[+-]xx" gives the digits and the exponent of the first one.
  char sci[32];
  auto [sci_end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  (void)ec;
  const char* p = sci;
  char text[48];
  char* o = text;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[24];
  int count = 0;
  while (*p != 'e') {
    if (*p != '.') digits[count++] = *p;
    ++p;
  }
  ++p;
  const bool negative_exponent = *p == '-';
  ++p;
  int exponent = 0;
  for (; p < sci_end; ++p)
    exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;
  auto put = [&o](const char* from, int n) {
    std::memcpy(o, from, static_cast<std::size_t>(n));
    o += n;
  };
  if (exponent >= -6 && exponent <= 12) {
    if (exponent < 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -exponent - 1; ++i)
        *o++ = '0';
      put(digits, count);
    } else if (count <= exponent + 1) {
      put(digits, count);
      for (int i = 0; i < exponent + 1 - count; ++i)
        *o++ = '0';
      *o++ = '.';
      *o++ = '0';
    } else {
      put(digits, exponent + 1);
      *o++ = '.';
      put(digits + exponent + 1, count - exponent - 1);
    }
  } else {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      put(digits + 1, count - 1);
    }
    *o++ = 'e';
    *o++ = negative_exponent ? '-' : '+';
    auto [exp_end, ec2] =
        std::to_chars(o, text + sizeof text, negative_exponent ? -exponent : exponent);
    (void)ec2;
    o = exp_end;
  }
  out.append(text, o);
}

}  // namespace

void append_f32(std::string& out, float value) {
  append_shortest(out, value);
}

void append_f64(std::string& out, double value) {
  append_shortest(out, value);
}

std::string format_f32(float value) {
  std::string out;
  append_f32(out, value);
  return out;
}

}  // namespace zk::base
