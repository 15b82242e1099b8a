#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "zk/client/record/h264_units.hpp"

namespace zk::client::record {
namespace {

using ByteVec = std::vector<std::uint8_t>;

std::vector<ByteVec> units_of(const ByteVec& data) {
  std::vector<ByteVec> out;
  for (Bytes unit : split_nal_units(data))
    out.emplace_back(unit.begin(), unit.end());
  return out;
}

TEST(SplitNalUnits, EdgeCases) {
  struct Case {
    const char* what;
    ByteVec data;
    std::vector<ByteVec> units;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"no start code", {0x65, 0x88, 0x84}, {}},
      {"three-byte start code", {0, 0, 1, 0x65, 0xAA}, {{0x65, 0xAA}}},
      {"four-byte start codes",
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE},
       {{0x67, 0x42}, {0x68, 0xCE}}},
      {"bytes before the first start code", {0xFF, 0xFF, 0, 0, 1, 0x09, 0xF0}, {{0x09, 0xF0}}},
      {"trailing zeros", {0, 0, 1, 0x65, 0x10, 0, 0}, {{0x65, 0x10}}},
      {"a unit of zeros only", {0, 0, 1, 0, 0, 0, 1, 0x41}, {{0x41}}},
      {"a start code alone", {0, 0, 1}, {}},
      {"start code found after a skip", {0xAA, 0, 0, 1, 0x65}, {{0x65}}},
      {"zeros inside a unit stay", {0, 0, 1, 0x65, 0, 0, 2, 0x11}, {{0x65, 0, 0, 2, 0x11}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(units_of(c.data), c.units) << c.what;
  }
}

TEST(LengthPrefixedNals, DropsOnlyAccessUnitDelimiters) {
  const ByteVec data = {0, 0, 0, 1,    0x09, 0xF0, 0, 0, 1,    0x67, 0x42,
                        0, 0, 1, 0x06, 0x05, 0,    0, 1, 0x65, 0x88, 0x84};
  const auto units = split_nal_units(data);
  const ByteVec expected = {0,    0,    0, 2, 0x67, 0x42, 0,    0,    0,   2,
                            0x06, 0x05, 0, 0, 0,    3,    0x65, 0x88, 0x84};
  EXPECT_EQ(length_prefixed_nals(units), expected);
  EXPECT_EQ(length_prefixed_size(units), expected.size());
}

std::optional<std::uint32_t> golomb(const ByteVec& data) {
  BitReader reader(data);
  return read_exp_golomb(reader);
}

TEST(ReadExpGolomb, EdgeCases) {
  struct Case {
    const char* what;
    ByteVec data;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"1 is 0", {0x80}, 0u},
      {"010 is 1", {0x40}, 1u},
      {"011 is 2", {0x60}, 2u},
      {"00100 is 3", {0x20}, 3u},
      {"empty", {}, std::nullopt},
      {"ends inside the value", {0x01}, std::nullopt},
      {"31 zeros, the largest value", {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFEu},
      {"32 zeros fail", {0, 0, 0, 0, 0x80, 0, 0, 0, 0}, std::nullopt},
      // 00 00 03 80 00 00: the 03 is skipped, 16 zeros, then 16 zero bits: 2^16 - 1.
      {"emulation prevention skipped", {0, 0, 3, 0x80, 0, 0}, 65535u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(golomb(c.data), c.value) << c.what;
  }
}

TEST(AvcDecoderConfig, Records) {
  const std::vector<ByteVec> one_pps = {{0x68, 0xCE, 0x3C, 0x80}};
  struct Case {
    const char* what;
    ByteVec sps;
    ByteVec head;  // the bytes before the SPS
    ByteVec tail;  // the bytes after the PPS
  };
  const ByteVec pps_part = {0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};
  const Case cases[] = {
      {"empty SPS", {}, {0x01, 0x42, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x00}, {}},
      {"header only", {0x67}, {0x01, 0x42, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x01}, {}},
      {"no constraint byte", {0x67, 0x4D}, {0x01, 0x4D, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x02}, {}},
      {"no level byte", {0x67, 0x4D, 0x40}, {0x01, 0x4D, 0x40, 0x00, 0xFF, 0xE1, 0x00, 0x03}, {}},
      {"baseline: no chroma fields",
       {0x67, 0x42, 0xC0, 0x1E, 0xAC},
       {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x05},
       {}},
      // ue 0, ue 1 (chroma 4:2:0), ue 0, ue 0: 1 010 1 1.
      {"high 4:2:0 8-bit",
       {0x67, 0x64, 0x00, 0x1F, 0xAC},
       {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x05},
       {0xFD, 0xF8, 0xF8, 0x00}},
      // ue 0, ue 3, the separate-plane bit, ue 0, ue 0: 1 00100 0 1 1.
      {"high 4:4:4 skips a bit",
       {0x67, 0xF4, 0x00, 0x1F, 0x91, 0x80},
       {0x01, 0xF4, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x06},
       {0xFF, 0xF8, 0xF8, 0x00}},
      // ue 0, ue 1, ue 7 (bit depth 15), ue 0.
      {"bit depth above 14",
       {0x67, 0x64, 0x00, 0x1F, 0xA1, 0x10},
       {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x06},
       {}},
      {"chroma fields cut off",
       {0x67, 0x64, 0x00, 0x1F},
       {0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x04},
       {}},
  };
  for (const Case& c : cases) {
    ByteVec expected = c.head;
    expected.insert(expected.end(), c.sps.begin(), c.sps.end());
    expected.insert(expected.end(), pps_part.begin(), pps_part.end());
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(avc_decoder_config(c.sps, one_pps), expected) << c.what;
  }
}

TEST(AvcDecoderConfig, KeepsAtMost255PictureParameterSets) {
  const std::vector<ByteVec> pps(300, ByteVec{0x68, 0xEE});
  const ByteVec sps = {0x67, 0x42, 0xC0, 0x1E};
  const ByteVec config = avc_decoder_config(sps, pps);
  ASSERT_EQ(config.size(), 8u + sps.size() + 1 + 255 * 4);
  EXPECT_EQ(config[8 + sps.size()], 0xFF);
}

}  // namespace
}  // namespace zk::client::record
