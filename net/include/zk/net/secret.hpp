// Fixed-size secret bytes that are wiped when they go away, so keys and shared secrets do not
// linger in freed memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zk::net {

// Overwrites the bytes in a way the compiler may not drop.
void wipe(void* data, std::size_t size);

// Compares two byte strings of equal length in time that does not depend on their contents.
bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

template <std::size_t N>
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::span<const std::uint8_t, N> bytes) {
    for (std::size_t i = 0; i < N; ++i)
      bytes_[i] = bytes[i];
  }
  Secret(const Secret&) = default;
  Secret& operator=(const Secret&) = default;
  Secret(Secret&& other) noexcept : bytes_(other.bytes_) { other.clear(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.clear();
    }
    return *this;
  }
  ~Secret() { clear(); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<const std::uint8_t, N> span() const { return std::span<const std::uint8_t, N>(bytes_); }
  std::span<std::uint8_t, N> mutable_span() { return std::span<std::uint8_t, N>(bytes_); }

  void clear() { wipe(bytes_.data(), N); }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

using SecretKey = Secret<32>;

}  // namespace zk::net
