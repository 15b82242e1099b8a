// Records made of every wire kind come back unchanged, and every cut-off encoding fails cleanly.
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "sample_record.hpp"
#include "zk/proto/codec.hpp"

namespace zk::proto {
namespace {

TEST(CodecRoundTrip, EveryKindComesBackUnchanged) {
  const sample::Everything samples[] = {sample::Everything{}, sample::full_sample()};
  for (const auto& original : samples) {
    auto bytes = encode(original);
    auto decoded = decode<sample::Everything>(bytes);
    ASSERT_TRUE(decoded) << codec_error_text(decoded.error());
    EXPECT_EQ(*decoded, original);
    EXPECT_EQ(encode(*decoded), bytes);
  }
}

TEST(CodecRoundTrip, EveryProperPrefixEndsUnexpectedly) {
  auto bytes = encode(sample::full_sample());
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    auto decoded = decode<sample::Everything>(std::span(bytes).first(size));
    ASSERT_FALSE(decoded) << "prefix of " << size << " bytes decoded";
    EXPECT_EQ(decoded.error(), CodecError::UnexpectedEnd) << size;
  }
}

TEST(CodecRoundTrip, PrefixDecodeCountsTheBytesOfTheValue) {
  auto bytes = encode(sample::full_sample());
  const std::size_t size = bytes.size();
  bytes.push_back(0xFF);
  bytes.push_back(0x00);
  auto decoded = decode_prefix<sample::Everything>(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->consumed, size);
  EXPECT_EQ(decoded->value, sample::full_sample());
}

}  // namespace
}  // namespace zk::proto
