// Encoding and decoding cost of session messages beside a plain copy of the same bytes: a large
// video frame should cost about two copies (one out, one in), a small input event little more
// than its allocation.
#include <cstdint>
#include <cstring>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "zk/proto/codec.hpp"
#include "zk/proto/messages.hpp"

namespace {

using zk::proto::ControllerToHost;
using zk::proto::HostToController;

HostToController large_message() {
  zk::proto::to_controller::VideoFrame frame;
  frame.display = 0;
  frame.width = 1920;
  frame.height = 1080;
  frame.frame = 123456;
  frame.keyframe = true;
  frame.data.assign(100 * 1024, 0x5A);
  return frame;
}

// A file request with a short path: 20 bytes on the wire.
ControllerToHost small_message() {
  return zk::proto::to_host::Fetch{7, "/home/user/ab.txt"};
}

template <class Message>
void encode_decode(benchmark::State& state, const Message& message) {
  const auto size = zk::proto::encode(message).size();
  for (auto _ : state) {
    auto bytes = zk::proto::encode(message);
    auto decoded = zk::proto::decode<Message>(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["wire_bytes"] = static_cast<double>(size);
}

template <class Message>
void encode_only(benchmark::State& state, const Message& message) {
  const auto size = zk::proto::encode(message).size();
  for (auto _ : state) {
    auto bytes = zk::proto::encode(message);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

template <class Message>
void decode_only(benchmark::State& state, const Message& message) {
  const auto bytes = zk::proto::encode(message);
  for (auto _ : state) {
    auto decoded = zk::proto::decode<Message>(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void copy_only(benchmark::State& state, std::size_t size) {
  std::vector<std::uint8_t> source(size, 0x5A);
  std::vector<std::uint8_t> target(size);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_LargeEncodeDecode(benchmark::State& state) {
  encode_decode(state, large_message());
}
void BM_LargeEncode(benchmark::State& state) {
  encode_only(state, large_message());
}
void BM_LargeDecode(benchmark::State& state) {
  decode_only(state, large_message());
}
void BM_LargeMemcpy(benchmark::State& state) {
  copy_only(state, zk::proto::encode(large_message()).size());
}
void BM_SmallEncodeDecode(benchmark::State& state) {
  encode_decode(state, small_message());
}
void BM_SmallMemcpy(benchmark::State& state) {
  copy_only(state, zk::proto::encode(small_message()).size());
}

BENCHMARK(BM_LargeEncodeDecode);
BENCHMARK(BM_LargeEncode);
BENCHMARK(BM_LargeDecode);
BENCHMARK(BM_LargeMemcpy);
BENCHMARK(BM_SmallEncodeDecode);
BENCHMARK(BM_SmallMemcpy);

}  // namespace

int main(int argc, char** argv) {
  // Freeing the two ~100 KiB buffers of one iteration leaves more than glibc's default trim
  // threshold at the top of the heap, so every iteration would hand the pages back to the kernel
  // and fault them in again: that measures the kernel, not the codec. Keep the heap instead.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
