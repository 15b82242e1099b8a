// EBML element encoding as Matroska files use it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zk::client::record {

using ByteBuffer = std::vector<std::uint8_t>;

// The ID's bytes, big-endian, without leading zero bytes.
void append_ebml_id(ByteBuffer& out, std::uint32_t id);
// The fewest bytes n with size <= 2^(7n) - 2, so the all-ones value of a length is never used.
// A size of 2^56 - 1 or more is a broken invariant.
void append_ebml_size(ByteBuffer& out, std::uint64_t size);
std::size_t ebml_size_length(std::uint64_t size);

void write_element(ByteBuffer& out, std::uint32_t id, std::span<const std::uint8_t> body);
// Unsigned integer body: big-endian without leading zeros; zero is one 00 byte.
void write_uint_element(ByteBuffer& out, std::uint32_t id, std::uint64_t value);
void write_float_element(ByteBuffer& out, std::uint32_t id, double value);
void write_text_element(ByteBuffer& out, std::uint32_t id, std::string_view text);

}  // namespace zk::client::record
