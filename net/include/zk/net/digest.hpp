// SHA-256 and the short fingerprint people compare when they check a key by eye.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace zk::net {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest of the parts one after the other, as if joined.
Sha256Digest sha256_of_parts(std::initializer_list<std::span<const std::uint8_t>> parts);

// The first 8 bytes of the key's SHA-256 as four groups of four lower-case hexadecimal digits.
std::string short_fingerprint(std::span<const std::uint8_t> bytes);

}  // namespace zk::net
