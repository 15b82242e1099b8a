#include "zk/client/record/ebml.hpp"

#include <bit>

#include "zk/base/panic.hpp"

namespace zk::client::record {

void append_ebml_id(ByteBuffer& out, std::uint32_t id) {
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<std::uint8_t>(id >> shift);
    if (byte != 0 || started || shift == 0) {
      out.push_back(byte);
      started = true;
    }
  }
}

std::size_t ebml_size_length(std::uint64_t size) {
  for (std::size_t n = 1; n <= 8; ++n) {
    if (size <= (std::uint64_t{1} << (7 * n)) - 2) return n;
  }
  zk::panic("an EBML size below 2^56");
}

void append_ebml_size(ByteBuffer& out, std::uint64_t size) {
  const std::size_t n = ebml_size_length(size);
  const std::uint64_t field = size | (std::uint64_t{1} << (7 * n));
  for (std::size_t i = n; i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
}

void write_element(ByteBuffer& out, std::uint32_t id, std::span<const std::uint8_t> body) {
  append_ebml_id(out, id);
  append_ebml_size(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

void write_uint_element(ByteBuffer& out, std::uint32_t id, std::uint64_t value) {
  std::uint8_t body[8];
  std::size_t n = value == 0 ? 1 : (71 - static_cast<std::size_t>(std::countl_zero(value))) / 8;
  for (std::size_t i = 0; i < n; ++i)
    body[i] = static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
  write_element(out, id, std::span<const std::uint8_t>(body, n));
}

void write_float_element(ByteBuffer& out, std::uint32_t id, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::uint8_t body[8];
  for (std::size_t i = 0; i < 8; ++i)
    body[i] = static_cast<std::uint8_t>(bits >> (8 * (7 - i)));
  write_element(out, id, body);
}

void write_text_element(ByteBuffer& out, std::uint32_t id, std::string_view text) {
  write_element(out, id,
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

}  // namespace zk::client::record
