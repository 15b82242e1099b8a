// The closed set of errors of the compact binary encoding, as callers tell them apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"

namespace zk::proto {

// The number is what the program carries around; it never changes for a kind.
enum class CodecError : std::uint8_t {
  NotSupported = 0,
  NotYetSupported = 1,
  BufferFull = 2,
  LengthUnknown = 3,
  UnexpectedEnd = 4,
  BadVarint = 5,
  BadBool = 6,
  BadChar = 7,
  BadUtf8 = 8,
  BadOption = 9,
  BadEnum = 10,
  BadEncoding = 11,
  BadCrc = 12,
  EncodeFailed = 13,
  DecodeFailed = 14,
  TextCollectFailed = 15,
};

// The fixed text that reaches logs and error messages.
std::string_view codec_error_text(CodecError error);

// A CodecError as a component of a zk::Error, so callers can still find its kind.
struct CodecFailure {
  CodecError kind = CodecError::DecodeFailed;
  std::string message() const { return std::string(codec_error_text(kind)); }
};

Error to_error(CodecError error);

}  // namespace zk::proto
