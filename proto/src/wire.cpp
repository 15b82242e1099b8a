#include "zk/proto/wire.hpp"

#include <algorithm>

#include "zk/base/utf8.hpp"

namespace zk::proto {

void Writer::put_long_varint(std::uint64_t value) {
  std::uint8_t buffer[10];
  std::size_t n = 0;
  while (value >= 0x80) {
    buffer[n++] = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  buffer[n++] = static_cast<std::uint8_t>(value);
  out_.insert(out_.end(), buffer, buffer + n);
}

void Writer::put_f32(float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  std::uint8_t le[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                        static_cast<std::uint8_t>(bits >> 16),
                        static_cast<std::uint8_t>(bits >> 24)};
  out_.insert(out_.end(), le, le + 4);
}

void Writer::put_raw(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::size_t spare = out_.capacity() - out_.size();
  if (bytes.size() > spare) {
    // Room for the fields that usually follow a large byte string, so they do not move it again.
    std::size_t wanted = out_.size() + bytes.size() + bytes.size() / 16 + kInitialCapacity;
    out_.reserve(std::max(wanted, out_.capacity() * 2));
  }
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

bool Reader::get_varint(std::uint64_t& out, int max_bytes, std::uint8_t last_max) {
  std::uint64_t value = 0;
  int shift = 0;
  for (int n = 1; n <= max_bytes; ++n) {
    if (pos_ == end_) return fail(CodecError::UnexpectedEnd);
    std::uint8_t b = *pos_++;
    if (n == max_bytes && b > last_max) return fail(CodecError::BadVarint);
    value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      out = value;
      return true;
    }
    shift += 7;
  }
  // Unreachable: the last permitted byte has no continuation bit once it passed its check.
  return fail(CodecError::BadVarint);
}

bool Reader::get_bool(bool& out) {
  std::uint8_t b;
  if (!get_u8(b)) return false;
  if (b > 1) return fail(CodecError::BadBool);
  out = b == 1;
  return true;
}

bool Reader::get_u16(std::uint16_t& out) {
  std::uint64_t v;
  if (!get_varint(v, 3, 0x03)) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

bool Reader::get_u32(std::uint32_t& out) {
  if (pos_ != end_ && *pos_ < 0x80) {
    out = *pos_++;
    return true;
  }
  std::uint64_t v;
  if (!get_varint(v, 5, 0x0F)) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool Reader::get_u64(std::uint64_t& out) {
  if (pos_ != end_ && *pos_ < 0x80) {
    out = *pos_++;
    return true;
  }
  return get_varint(out, 10, 0x01);
}

bool Reader::get_i32(std::int32_t& out) {
  std::uint32_t u;
  if (!get_u32(u)) return false;
  out = static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
  return true;
}

bool Reader::get_i64(std::int64_t& out) {
  std::uint64_t u;
  if (!get_u64(u)) return false;
  out = static_cast<std::int64_t>((u >> 1) ^ (0ull - (u & 1ull)));
  return true;
}

bool Reader::get_f32(float& out) {
  if (remaining() < 4) return fail(CodecError::UnexpectedEnd);
  std::uint32_t bits =
      static_cast<std::uint32_t>(pos_[0]) | static_cast<std::uint32_t>(pos_[1]) << 8 |
      static_cast<std::uint32_t>(pos_[2]) << 16 | static_cast<std::uint32_t>(pos_[3]) << 24;
  pos_ += 4;
  out = std::bit_cast<float>(bits);
  return true;
}

bool Reader::get_text(std::string& out) {
  std::uint64_t size;
  if (!get_u64(size)) return false;
  if (size > remaining()) return fail(CodecError::UnexpectedEnd);
  if (!base::is_valid_utf8(pos_, size)) return fail(CodecError::BadUtf8);
  if (!charge(size)) return false;
  out.assign(reinterpret_cast<const char*>(pos_), size);
  pos_ += size;
  return true;
}

bool Reader::get_bytes(std::vector<std::uint8_t>& out) {
  std::uint64_t size;
  if (!get_u64(size)) return false;
  if (size > remaining()) return fail(CodecError::UnexpectedEnd);
  if (!charge(size)) return false;
  out.assign(pos_, pos_ + size);
  pos_ += size;
  return true;
}

bool Reader::get_raw(std::uint8_t* out, std::size_t size) {
  if (size > remaining()) return fail(CodecError::UnexpectedEnd);
  if (size != 0) std::memcpy(out, pos_, size);
  pos_ += size;
  return true;
}

bool Reader::get_option_tag(bool& present) {
  std::uint8_t b;
  if (!get_u8(b)) return false;
  if (b > 1) return fail(CodecError::BadOption);
  present = b == 1;
  return true;
}

}  // namespace zk::proto
