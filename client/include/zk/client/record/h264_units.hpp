// The H.264 pieces a recording needs: NAL units out of an Annex-B access unit, the
// length-prefixed sample form and the AVC decoder configuration record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zk::client::record {

using Bytes = std::span<const std::uint8_t>;

// The units between start codes (three- or four-byte), without trailing zero bytes; bytes
// before the first start code are ignored, empty units dropped.
std::vector<Bytes> split_nal_units(Bytes data);

inline std::uint8_t nal_type(Bytes unit) {
  return unit.empty() ? 0 : static_cast<std::uint8_t>(unit[0] & 0x1F);
}

// Each unit as a 4-byte big-endian length and its bytes; access unit delimiters (type 9) left out.
std::vector<std::uint8_t> length_prefixed_nals(std::span<const Bytes> units);
// The same, appended to `out`.
void append_length_prefixed_nals(std::vector<std::uint8_t>& out, std::span<const Bytes> units);
std::size_t length_prefixed_size(std::span<const Bytes> units);

// The AVCDecoderConfigurationRecord for one SPS and its PPS (each with its NAL header byte).
std::vector<std::uint8_t> avc_decoder_config(Bytes sps,
                                             std::span<const std::vector<std::uint8_t>> pps);

// Reads a NAL unit's payload bit by bit, most significant first, skipping emulation-prevention
// bytes (03 after two zero bytes).
class BitReader {
 public:
  explicit BitReader(Bytes data) : data_(data) {}
  std::optional<std::uint32_t> bit();
  std::optional<std::uint32_t> bits(unsigned count);

 private:
  bool next_byte();

  Bytes data_;
  std::size_t next_ = 0;  // index of the byte to load next
  std::uint8_t current_ = 0;
  unsigned left_ = 0;   // bits of `current_` not read yet
  unsigned zeros_ = 0;  // zero bytes just loaded, for emulation prevention
};

// An unsigned exp-Golomb value; none when the data ends or 32 leading zeros come.
std::optional<std::uint32_t> read_exp_golomb(BitReader& reader);

}  // namespace zk::client::record
