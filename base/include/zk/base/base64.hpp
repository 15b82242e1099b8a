// Base64 and hexadecimal texts of byte strings. Keys and signatures are written in standard
// padded base64; readers also take the URL-safe unpadded form that web tools produce.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::base {

// Standard alphabet with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Lenient reader: trims Unicode white space, then takes canonical padded standard base64, else
// the URL-safe alphabet without padding (trailing "=" removed first). Fails with
// "invalid base64: {}" naming what the URL-safe attempt found.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Strict reader: the standard alphabet with canonical "=" padding and nothing else, so each byte
// string has exactly one text. Fails with "invalid input length", "invalid byte {}, offset {}" or
// "invalid last symbol {}, offset {}".
Result<std::vector<std::uint8_t>> decode_base64_standard(std::string_view text);

// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Reads hexadecimal in either case; an odd length or another character fails.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace zk::base
