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
#include "zk/proto/message_limits.hpp"
#include "zk/proto/messages.hpp"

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

// The bytes of a varint.
std::vector<std::uint8_t> varint(std::uint64_t value) {
  return encode(value);
}

// One received message can make the decoder allocate only its side's budget, however its lists
// are shaped; each case ends with a decode error before the memory is taken.
TEST(CodecDecodeBudget, ListsCostingMoreThanTheBudgetFailFirst) {
  constexpr std::size_t kBudget = 16 * kMiB;
  // The ids of an Annotate erase: the message's header, a count of 2^26 and one byte each.
  const std::vector<std::uint8_t> erase_header = [] {
    auto bytes = encode(ControllerToHost{to_host::Annotate{Erase{}}});
    bytes.pop_back();  // the empty list's count
    return bytes;
  }();
  auto with_count = [](std::vector<std::uint8_t> head, std::uint64_t count, std::size_t body) {
    auto n = varint(count);
    head.insert(head.end(), n.begin(), n.end());
    head.resize(head.size() + body, 0);
    return head;
  };
  const std::vector<std::uint8_t> erase = with_count(erase_header, 1ull << 26, 1ull << 26);
  // Four million empty lists, and four million empty texts: one byte each on the wire, 24 and 32
  // in memory.
  const std::vector<std::uint8_t> empties = with_count({}, 4'000'000, 4'000'000);
  // A hundred thousand lists of a hundred ids each: every inner list is small, together they are
  // not.
  std::vector<std::uint8_t> nested = varint(100'000);
  for (int i = 0; i < 100'000; ++i) {
    nested.push_back(100);
    nested.insert(nested.end(), 100, 7);
  }

  CountingAllocations counting;
  auto ids = decode_controller_to_host(erase);
  EXPECT_EQ(ids.error(), CodecError::DecodeFailed);
  auto lists = decode<std::vector<std::vector<std::uint64_t>>>(empties, kBudget);
  EXPECT_EQ(lists.error(), CodecError::DecodeFailed);
  auto texts = decode<std::vector<std::string>>(empties, kBudget);
  EXPECT_EQ(texts.error(), CodecError::DecodeFailed);
  auto deep = decode<std::vector<std::vector<std::uint64_t>>>(nested, kBudget);
  EXPECT_EQ(deep.error(), CodecError::DecodeFailed);
  // Growing lists ask for up to twice what they hold.
  EXPECT_LT(counting.requested(), 3 * kBudget);
}

TEST(CodecDecodeBudget, MessagesWithinTheBudgetDecodeAsBefore) {
  const std::vector<std::uint64_t> ids(100'000, 12345678901ull);
  const auto erase = encode(ControllerToHost{to_host::Annotate{Erase{ids}}});
  auto decoded = decode_controller_to_host(erase);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::get<Erase>(std::get<to_host::Annotate>(*decoded).annotate).ids, ids);
  // The budget counts what is made, not the wire bytes: a large byte string costs its size.
  const to_host::ClipboardChunk chunk{1, 0, 1, std::nullopt,
                                      std::vector<std::uint8_t>(8 * kMiB, 3)};
  EXPECT_TRUE(decode_controller_to_host(encode(ControllerToHost{chunk})));
  EXPECT_FALSE(decode<std::vector<std::uint8_t>>(encode(chunk.data), 8 * kMiB - 1));
}

}  // namespace
}  // namespace zk::proto
