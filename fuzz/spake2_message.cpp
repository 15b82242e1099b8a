// Arbitrary bytes as the peer's SPAKE2 message to both sides: refused, or a 32-byte key, never a
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zk/net/labels.hpp"
#include "zk/net/spake2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> password(32, 0x42);
  const auto entropy = [](std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  };
  for (auto side : {zk::net::Spake2Side::kA, zk::net::Spake2Side::kB}) {
    auto exchange = zk::net::Spake2::start(side, password, zk::net::kSpake2IdentityA,
                                           zk::net::kSpake2IdentityB, entropy);
    if (!exchange) std::abort();
    auto key = exchange->finish(std::span(data, size));
    if (key && size != zk::net::kSpake2MessageLen) std::abort();
  }
  return 0;
}
