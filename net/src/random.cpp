#include "zk/net/random.hpp"

#include <sodium.h>

#include "sodium_init.hpp"

namespace zk::net {

void os_random(std::span<std::uint8_t> out) {
  detail::ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

}  // namespace zk::net
