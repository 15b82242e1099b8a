#include "zk/net/secret.hpp"

#include <sodium.h>

namespace zk::net {

void wipe(void* data, std::size_t size) {
  sodium_memzero(data, size);
}

bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zk::net
