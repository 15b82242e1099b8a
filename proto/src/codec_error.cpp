#include "zk/proto/codec_error.hpp"

namespace zk::proto {

std::string_view codec_error_text(CodecError error) {
  switch (error) {
    case CodecError::NotSupported:
      return "This feature will never be supported";
    case CodecError::NotYetSupported:
      return "This feature is not supported yet";
    case CodecError::BufferFull:
      return "The serialize buffer is full";
    case CodecError::LengthUnknown:
      return "The length of a sequence must be known";
    case CodecError::UnexpectedEnd:
      return "Hit the end of buffer, expected more data";
    case CodecError::BadVarint:
      return "Found a varint that didn't terminate";
    case CodecError::BadBool:
      return "Found a bool that wasn't 0 or 1";
    case CodecError::BadChar:
      return "Found an invalid unicode char";
    case CodecError::BadUtf8:
      return "Tried to parse invalid utf-8";
    case CodecError::BadOption:
      return "Found an Option discriminant that wasn't 0 or 1";
    case CodecError::BadEnum:
      return "Found an enum discriminant that was larger than a 32-bit value";
    case CodecError::BadEncoding:
      return "The original data was not well encoded";
    case CodecError::BadCrc:
      return "Bad CRC while deserializing";
    case CodecError::EncodeFailed:
      return "Encoding failed";
    case CodecError::DecodeFailed:
      return "Decoding failed";
    case CodecError::TextCollectFailed:
      return "Collecting a text failed during encoding";
  }
  return "Unknown codec error";
}

Error to_error(CodecError error) {
  return Error::from_component(CodecFailure{error});
}

}  // namespace zk::proto
