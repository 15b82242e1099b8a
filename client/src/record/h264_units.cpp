#include "zk/client/record/h264_units.hpp"

#include <algorithm>
#include <array>

namespace zk::client::record {

std::vector<Bytes> split_nal_units(Bytes data) {
  std::vector<std::size_t> starts;  // first byte after each start code
  std::size_t i = 0;
  while (i + 3 <= data.size()) {
    if (data[i + 2] > 1) {
      i += 3;
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 3;
    } else {
      i += 1;
    }
  }
  std::vector<Bytes> units;
  units.reserve(starts.size());
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t begin = starts[n];
    std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : data.size();
    while (end > begin && data[end - 1] == 0)
      --end;
    if (end > begin) units.push_back(data.subspan(begin, end - begin));
  }
  return units;
}

std::size_t length_prefixed_size(std::span<const Bytes> units) {
  std::size_t size = 0;
  for (Bytes unit : units)
    if (nal_type(unit) != 9) size += 4 + unit.size();
  return size;
}

void append_length_prefixed_nals(std::vector<std::uint8_t>& out, std::span<const Bytes> units) {
  for (Bytes unit : units) {
    if (nal_type(unit) == 9) continue;
    const auto n = static_cast<std::uint32_t>(unit.size());
    const std::array<std::uint8_t, 4> length = {
        static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), unit.begin(), unit.end());
  }
}

std::vector<std::uint8_t> length_prefixed_nals(std::span<const Bytes> units) {
  std::vector<std::uint8_t> out;
  out.reserve(length_prefixed_size(units));
  append_length_prefixed_nals(out, units);
  return out;
}

namespace {

void push_u16(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Profiles whose SPS carries chroma format and bit depths.
bool has_chroma_fields(std::uint8_t profile) {
  constexpr std::array<std::uint8_t, 13> kProfiles = {44,  83,  86,  100, 110, 118, 122,
                                                      128, 134, 135, 138, 139, 244};
  return std::find(kProfiles.begin(), kProfiles.end(), profile) != kProfiles.end();
}

}  // namespace

std::vector<std::uint8_t> avc_decoder_config(Bytes sps,
                                             std::span<const std::vector<std::uint8_t>> pps) {
  std::vector<std::uint8_t> out;
  out.push_back(0x01);
  out.push_back(sps.size() >= 2 ? sps[1] : 66);
  out.push_back(sps.size() >= 3 ? sps[2] : 0);
  out.push_back(sps.size() >= 4 ? sps[3] : 0);
  out.push_back(0xFF);
  out.push_back(0xE1);
  push_u16(out, sps.size());
  out.insert(out.end(), sps.begin(), sps.end());
  const std::size_t count = std::min<std::size_t>(pps.size(), 255);
  out.push_back(static_cast<std::uint8_t>(count));
  for (std::size_t n = 0; n < count; ++n) {
    push_u16(out, pps[n].size());
    out.insert(out.end(), pps[n].begin(), pps[n].end());
  }
  if (sps.size() >= 4 && has_chroma_fields(sps[1])) {
    BitReader reader(sps.subspan(4));
    const auto sps_id = read_exp_golomb(reader);
    const auto chroma = read_exp_golomb(reader);
    bool ok = sps_id && chroma;
    if (ok && *chroma == 3) ok = reader.bit().has_value();
    const auto luma = ok ? read_exp_golomb(reader) : std::nullopt;
    const auto chroma_depth = luma ? read_exp_golomb(reader) : std::nullopt;
    if (ok && luma && chroma_depth && *chroma <= 3 && *luma <= 6 && *chroma_depth <= 6) {
      out.push_back(static_cast<std::uint8_t>(0xFC | *chroma));
      out.push_back(static_cast<std::uint8_t>(0xF8 | *luma));
      out.push_back(static_cast<std::uint8_t>(0xF8 | *chroma_depth));
      out.push_back(0x00);
    }
  }
  return out;
}

bool BitReader::next_byte() {
  if (next_ >= data_.size()) return false;
  std::uint8_t byte = data_[next_++];
  if (zeros_ >= 2 && byte == 0x03) {
    zeros_ = 0;
    if (next_ >= data_.size()) return false;
    byte = data_[next_++];
  }
  zeros_ = byte == 0 ? zeros_ + 1 : 0;
  current_ = byte;
  left_ = 8;
  return true;
}

std::optional<std::uint32_t> BitReader::bit() {
  if (left_ == 0 && !next_byte()) return std::nullopt;
  --left_;
  return (current_ >> left_) & 1u;
}

std::optional<std::uint32_t> BitReader::bits(unsigned count) {
  std::uint32_t value = 0;
  for (unsigned n = 0; n < count; ++n) {
    const auto b = bit();
    if (!b) return std::nullopt;
    value = (value << 1) | *b;
  }
  return value;
}

std::optional<std::uint32_t> read_exp_golomb(BitReader& reader) {
  unsigned zeros = 0;
  for (;;) {
    const auto b = reader.bit();
    if (!b) return std::nullopt;
    if (*b == 1) break;
    if (++zeros == 32) return std::nullopt;
  }
  const auto tail = reader.bits(zeros);
  if (!tail) return std::nullopt;
  return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + *tail);
}

}  // namespace zk::client::record
