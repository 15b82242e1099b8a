#include "test_streams.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "zk/media/openh264_encoder.hpp"

namespace zk::client::record::testing {

std::vector<TestFrame> encode_test_video(std::uint32_t width, std::uint32_t height, int frames,
                                         int fps, int idr_every) {
  media::OpenH264EncoderOptions options;
  options.threads = 1;
  media::OpenH264Encoder encoder(width * height * 4, static_cast<std::uint32_t>(fps), options);
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  std::vector<TestFrame> out;
  for (int n = 0; n < frames; ++n) {
    // A gradient background with a square that moves a few pixels a frame.
    const std::uint32_t sx = (static_cast<std::uint32_t>(n) * 3) % (width - 40);
    const std::uint32_t sy = (static_cast<std::uint32_t>(n) * 2) % (height - 40);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
        const bool square = x >= sx && x < sx + 40 && y >= sy && y < sy + 40;
        p[0] = square ? 240 : static_cast<std::uint8_t>(x * 255 / width);
        p[1] = square ? 40 : static_cast<std::uint8_t>(y * 255 / height);
        p[2] = static_cast<std::uint8_t>((x ^ y) & 0x3F);
        p[3] = 255;
      }
    }
    if (n % idr_every == 0) encoder.force_keyframe();
    auto picture = encoder.encode(pixels, width, height);
    if (!picture) std::abort();
    bool idr = false;
    const auto& d = picture->data;
    for (std::size_t i = 0; i + 3 < d.size(); ++i) {
      if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1F) == 5) idr = true;
    }
    out.push_back({picture->data, idr});
  }
  return out;
}

std::vector<std::vector<std::uint8_t>> opus_test_packets(int count) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  if (encoder == nullptr) std::abort();
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(96000));
  std::vector<float> samples(960 * 2);
  std::vector<std::vector<std::uint8_t>> out;
  std::uint8_t packet[1500];
  for (int n = 0; n < count; ++n) {
    for (int i = 0; i < 960; ++i) {
      const double t = (n * 960 + i) / 48000.0;
      samples[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t));
      samples[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660 * t));
    }
    const int bytes = opus_encode_float(encoder, samples.data(), 960, packet, sizeof packet);
    if (bytes <= 0) std::abort();
    out.emplace_back(packet, packet + bytes);
  }
  opus_encoder_destroy(encoder);
  return out;
}

std::vector<Arrival> session_arrivals(std::size_t frames, int fps, std::size_t packets,
                                      std::chrono::milliseconds sound_from) {
  std::vector<Arrival> out;
  for (std::size_t n = 0; n < frames; ++n)
    out.push_back({std::chrono::milliseconds(n * 1000 / static_cast<std::size_t>(fps)), true, n});
  for (std::size_t n = 0; n < packets; ++n)
    out.push_back({sound_from + std::chrono::milliseconds(20 * n), false, n});
  std::sort(out.begin(), out.end(), [](const Arrival& a, const Arrival& b) {
    if (a.at != b.at) return a.at < b.at;
    if (a.video != b.video) return a.video;
    return a.index < b.index;
  });
  return out;
}

}  // namespace zk::client::record::testing
