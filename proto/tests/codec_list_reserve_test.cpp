// A forged list count must not make the reader reserve memory for it. The global allocator is
// replaced in this file so the test can add up what the reader asks for; it counts only while
// the one test below switches it on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/codec.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_requested{0};

void* counted_alloc(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_requested.fetch_add(size, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* counted_alloc_nothrow(std::size_t size) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_alloc_nothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_alloc_nothrow(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace zk::proto {
namespace {

class CountingAllocations {
 public:
  CountingAllocations() {
    g_requested = 0;
    g_counting = true;
  }
  ~CountingAllocations() { g_counting = false; }
  std::size_t requested() const { return g_requested.load(); }
};

TEST(CodecListReserve, ForgedCountReservesNothing) {
  // A count of 1,000,000,000, then three bytes of elements.
  std::vector<std::uint8_t> input = encode(std::uint64_t{1'000'000'000});
  ASSERT_EQ(input, (std::vector<std::uint8_t>{0x80, 0x94, 0xEB, 0xDC, 0x03}));
  input.insert(input.end(), {0x01, 0x00, 0x01});
  constexpr std::size_t kLimit = 2 * 1024 * 1024;
  {
    CountingAllocations counting;
    auto flags = decode<std::vector<bool>>(input);
    EXPECT_EQ(flags.error(), CodecError::UnexpectedEnd);
    auto bytes = decode<std::vector<std::uint8_t>>(input);
    EXPECT_EQ(bytes.error(), CodecError::UnexpectedEnd);
    auto points = decode<std::vector<std::pair<float, float>>>(input);
    EXPECT_EQ(points.error(), CodecError::UnexpectedEnd);
    auto texts = decode<std::vector<std::string>>(input);
    EXPECT_EQ(texts.error(), CodecError::UnexpectedEnd);
    auto lists = decode<std::vector<std::vector<std::uint64_t>>>(input);
    EXPECT_EQ(lists.error(), CodecError::UnexpectedEnd);
    EXPECT_LT(counting.requested(), kLimit);
  }
}

// An honest-looking count (no more than the bytes left) still reserves at most about 1 MiB: here
// 4,000,000 texts would take 128 MB up front, and the first of them does not even decode.
TEST(CodecListReserve, CountWithinTheInputReservesAtMostAboutOneMebibyte) {
  std::vector<std::uint8_t> input = encode(std::uint64_t{4'000'000});
  input.resize(input.size() + 4'000'000, 0xFF);
  constexpr std::size_t kLimit = 2 * 1024 * 1024;
  {
    CountingAllocations counting;
    auto texts = decode<std::vector<std::string>>(input);
    EXPECT_EQ(texts.error(), CodecError::BadVarint);
    EXPECT_LT(counting.requested(), kLimit);
  }
}

}  // namespace
}  // namespace zk::proto
