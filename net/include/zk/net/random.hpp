// Where secret random bytes come from. Production code takes the operating system's source;
// tests hand in fixed bytes to reach the rare branches and to replay known vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace zk::net {

using RandomFill = std::function<void(std::span<std::uint8_t>)>;

// Fills `out` from the operating system's cryptographic random source.
void os_random(std::span<std::uint8_t> out);

}  // namespace zk::net
