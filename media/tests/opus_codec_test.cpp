#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "zk/media/opus_codec.hpp"

namespace zk::media {
namespace {

// Interleaved stereo at 48 kHz: `left_hz` on the left, `right_hz` on the right, at half scale.
std::vector<float> two_tones(std::size_t frames, double left_hz, double right_hz) {
  std::vector<float> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kCodecSampleRate;
    out[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * left_hz * t));
    out[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * right_hz * t));
  }
  return out;
}

// The signal-to-noise ratio in dB of channel `channel` of `decoded` against `original`, after
// shifting by the delay (up to 1000 samples) that correlates best.
double aligned_snr_db(const std::vector<float>& original, const std::vector<float>& decoded,
                      int channel) {
  const std::size_t frames = std::min(original.size(), decoded.size()) / 2;
  const std::size_t skip = 4800;   // the codec's start-up
  const std::size_t span = 19200;  // 400 ms
  EXPECT_GE(frames, skip + span + 1000);
  std::size_t best_delay = 0;
  double best = -1e300;
  for (std::size_t d = 0; d < 1000; ++d) {
    double sum = 0;
    for (std::size_t i = skip; i < skip + span; ++i)
      sum += double{original[2 * i + channel]} * decoded[2 * (i + d) + channel];
    if (sum > best) best = sum, best_delay = d;
  }
  double signal = 0, noise = 0;
  for (std::size_t i = skip; i < skip + span; ++i) {
    const double s = original[2 * i + channel];
    const double e = s - decoded[2 * (i + best_delay) + channel];
    signal += s * s;
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1e-20));
}

TEST(OpusCodec, OneSecondOfTwoTonesComesBackClean) {
  auto encoder = OpusEncoder::create(64'000);
  ASSERT_TRUE(encoder) << encoder.error().chained_text();
  auto decoder = OpusDecoder::create();
  ASSERT_TRUE(decoder) << decoder.error().chained_text();

  const std::vector<float> original = two_tones(48000, 1000, 1500);
  std::vector<float> decoded;
  for (std::size_t at = 0; at + kCodecFrameFloats <= original.size(); at += kCodecFrameFloats) {
    auto packet = encoder->encode(std::span(original).subspan(at, kCodecFrameFloats));
    ASSERT_TRUE(packet) << packet.error().chained_text();
    EXPECT_LE(packet->size(), kCodecMaxPacketBytes);
    EXPECT_FALSE(packet->empty());
    auto samples = decoder->decode(std::span<const std::uint8_t>(*packet));
    ASSERT_TRUE(samples) << samples.error().chained_text();
    ASSERT_EQ(samples->size(), kCodecFrameFloats);
    decoded.insert(decoded.end(), samples->begin(), samples->end());
  }
  const double left = aligned_snr_db(original, decoded, 0);
  const double right = aligned_snr_db(original, decoded, 1);
  EXPECT_GT(left, 15.0);
  EXPECT_GT(right, 15.0);
  RecordProperty("snr_left_db", std::to_string(left));
  RecordProperty("snr_right_db", std::to_string(right));
}

TEST(OpusCodec, ALostPacketIsConcealedAsOneFrame) {
  auto encoder = OpusEncoder::create(96'000);
  auto decoder = OpusDecoder::create();
  ASSERT_TRUE(encoder && decoder);
  // Concealment before and after real packets.
  auto first = decoder->decode(std::nullopt);
  ASSERT_TRUE(first) << first.error().chained_text();
  EXPECT_EQ(first->size(), 1920u);
  auto packet = encoder->encode(two_tones(960, 440, 440));
  ASSERT_TRUE(packet);
  ASSERT_TRUE(decoder->decode(std::span<const std::uint8_t>(*packet)));
  auto concealed = decoder->decode(std::nullopt);
  ASSERT_TRUE(concealed);
  EXPECT_EQ(concealed->size(), 1920u);
}

TEST(OpusCodec, WrongFrameSizesAndDamagedPacketsGiveTheirTexts) {
  auto encoder = OpusEncoder::create(64'000);
  auto decoder = OpusDecoder::create();
  ASSERT_TRUE(encoder && decoder);
  for (std::size_t n : {std::size_t{1919}, std::size_t{1921}, std::size_t{0}, std::size_t{960}}) {
    auto r = encoder->encode(std::vector<float>(n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chained_text(), fmt::format("opus: {} samples, expected 1920", n));
  }
  // The encoder still works after a refusal.
  EXPECT_TRUE(encoder->encode(std::vector<float>(1920)));

  // A code-3 packet (TOC 0x03) claiming more frames than its byte allows, and a code-3 packet
  // with a frame count of 0.
  const std::vector<std::vector<std::uint8_t>> garbage = {{0x03}, {0x03, 0x00}, {0xff, 0xff, 0xff}};
  for (const auto& bytes : garbage) {
    auto r = decoder->decode(std::span<const std::uint8_t>(bytes));
    ASSERT_FALSE(r) << "packet of " << bytes.size() << " bytes";
    EXPECT_EQ(r.error().chained_text(), "opus decode: corrupted stream");
  }
  // The decoder still works after a damaged packet.
  auto packet = encoder->encode(std::vector<float>(1920));
  ASSERT_TRUE(packet);
  EXPECT_TRUE(decoder->decode(std::span<const std::uint8_t>(*packet)));
}

TEST(OpusCodec, BitratesAreCheckedButNeverWrapped) {
  auto encoder = OpusEncoder::create(96'000);
  ASSERT_TRUE(encoder);
  for (std::uint32_t rate : {6'000u, 510'000u, 510'001u, 4'294'966'296u, 4'294'967'295u}) {
    EXPECT_TRUE(encoder->set_bitrate(rate)) << rate;
  }
  auto zero = encoder->set_bitrate(0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().chained_text(), "opus bitrate 0: invalid argument");
  auto refused = OpusEncoder::create(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(), "opus bitrate 0: invalid argument");
}

TEST(OpusCodec, AHugeBitrateEncodesAsTheLargestOne) {
  // Taken as an int, 4294966296 would be OPUS_AUTO and 4294967295 OPUS_BITRATE_MAX; passed as
  // 510000 the packets are what 510000 gives.
  const std::vector<float> frame = two_tones(960, 1000, 1500);
  auto max = OpusEncoder::create(510'000);
  ASSERT_TRUE(max);
  auto expected = max->encode(frame);
  ASSERT_TRUE(expected);
  for (std::uint32_t rate : {4'294'966'296u, 4'294'967'295u}) {
    auto huge = OpusEncoder::create(rate);
    ASSERT_TRUE(huge);
    auto packet = huge->encode(frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(*packet, *expected) << rate;
  }
}

}  // namespace
}  // namespace zk::media
