// Hexadecimal literals for test vectors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/base64.hpp"

namespace zk::net::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
  auto bytes = base::hex_decode(text);
  if (!bytes) return {};
  return *bytes;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  return base::hex_encode(bytes);
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace zk::net::testing
