// The primitive writes and reads of the compact binary encoding. The record walker in codec.hpp
// builds every value out of these, so each wire rule lives here once.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/proto/codec_error.hpp"

namespace zk::proto {

// Appends to one growing buffer. A large byte string reserves room for itself and the few
// fields that follow it, so its bytes are copied once.
class Writer {
 public:
  Writer() { out_.reserve(kInitialCapacity); }

  void put_u8(std::uint8_t byte) { out_.push_back(byte); }
  void put_bool(bool value) { out_.push_back(value ? 1 : 0); }
  void put_varint(std::uint64_t value) {
    if (value < 0x80) {
      out_.push_back(static_cast<std::uint8_t>(value));
    } else {
      put_long_varint(value);
    }
  }
  void put_i32(std::int32_t value) {
    auto u = static_cast<std::uint32_t>(value);
    put_varint((u << 1) ^ static_cast<std::uint32_t>(value >> 31));
  }
  void put_i64(std::int64_t value) {
    auto u = static_cast<std::uint64_t>(value);
    put_varint((u << 1) ^ static_cast<std::uint64_t>(value >> 63));
  }
  void put_f32(float value);
  // Bytes as they are, without a length (fixed arrays).
  void put_raw(std::span<const std::uint8_t> bytes);
  // A length, then the bytes.
  void put_bytes(std::span<const std::uint8_t> bytes) {
    put_varint(bytes.size());
    put_raw(bytes);
  }
  void put_text(std::string_view text) {
    put_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  static constexpr std::size_t kInitialCapacity = 64;
  void put_long_varint(std::uint64_t value);

  std::vector<std::uint8_t> out_;
};

// Reads from the received buffer without copying it. A failing read records its error and
// returns false; the position stays after the last byte read, also on failure.
//
// A reader may be given a budget: the bytes that decoding may allocate for lists, texts and byte
// strings. Going over it fails with DecodeFailed before the allocation is made.
class Reader {
 public:
  static constexpr std::size_t kNoBudget = static_cast<std::size_t>(-1);

  explicit Reader(std::span<const std::uint8_t> bytes, std::size_t budget = kNoBudget)
      : begin_(bytes.data()),
        pos_(bytes.data()),
        end_(bytes.data() + bytes.size()),
        budget_(budget) {}

  bool get_u8(std::uint8_t& out) {
    if (pos_ == end_) return fail(CodecError::UnexpectedEnd);
    out = *pos_++;
    return true;
  }
  bool get_bool(bool& out);
  bool get_u16(std::uint16_t& out);
  bool get_u32(std::uint32_t& out);
  bool get_u64(std::uint64_t& out);
  bool get_i32(std::int32_t& out);
  bool get_i64(std::int64_t& out);
  bool get_f32(float& out);
  bool get_text(std::string& out);
  bool get_bytes(std::vector<std::uint8_t>& out);
  // Exactly `size` bytes, without a length (fixed arrays).
  bool get_raw(std::uint8_t* out, std::size_t size);
  // An option's tag byte: `present` tells whether a value follows.
  bool get_option_tag(bool& present);

  // Takes `bytes` from the budget; false (DecodeFailed) when they are not left.
  bool charge(std::size_t bytes) {
    if (bytes > budget_) return fail(CodecError::DecodeFailed);
    budget_ -= bytes;
    return true;
  }

  bool fail(CodecError error) {
    error_ = error;
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }
  CodecError error() const { return error_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
  std::size_t consumed() const { return static_cast<std::size_t>(pos_ - begin_); }

 private:
  // Reads an unsigned varint of at most `max_bytes` bytes whose last permitted byte is at most
  // `last_max`.
  bool get_varint(std::uint64_t& out, int max_bytes, std::uint8_t last_max);

  const std::uint8_t* begin_;
  const std::uint8_t* pos_;
  const std::uint8_t* end_;
  std::size_t budget_;
  bool failed_ = false;
  CodecError error_ = CodecError::DecodeFailed;
};

}  // namespace zk::proto
