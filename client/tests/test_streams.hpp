// Streams for recording tests: H.264 from our own encoder, Opus from libopus, and a driven
// session that interleaves them in arrival order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace zk::client::record::testing {

struct TestFrame {
  std::vector<std::uint8_t> data;  // Annex-B access unit
  bool idr = false;
};

// A moving picture, `fps` frames a second, an IDR frame every `idr_every` frames (first included).
std::vector<TestFrame> encode_test_video(std::uint32_t width, std::uint32_t height, int frames,
                                         int fps, int idr_every);

// 20 ms Opus packets of a tone, 48 kHz stereo.
std::vector<std::vector<std::uint8_t>> opus_test_packets(int count);

// What arrives at a given moment: a frame (index) or a sound packet (index).
struct Arrival {
  std::chrono::milliseconds at;
  bool video;
  std::size_t index;
};

// Frames at n*1000/fps ms and packets every 20 ms from `sound_from`, in time order (a frame
// before a packet of the same millisecond).
std::vector<Arrival> session_arrivals(std::size_t frames, int fps, std::size_t packets,
                                      std::chrono::milliseconds sound_from = {});

}  // namespace zk::client::record::testing
