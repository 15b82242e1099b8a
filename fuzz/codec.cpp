// Arbitrary bytes read as a record of every wire kind: whatever decodes must re-encode to bytes
// that decode again to the same value. Values are compared through their encoding, which is
// one-to-one and, unlike ==, treats a NaN as equal to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "../proto/tests/sample_record.hpp"
#include "zk/proto/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zk::proto::sample::Everything;
  auto first = zk::proto::decode_prefix<Everything>(std::span(data, size));
  if (!first) return 0;
  if (first->consumed > size) std::abort();
  auto bytes = zk::proto::encode(first->value);
  if (bytes.size() > first->consumed) std::abort();  // the shortest form never grows
  auto second = zk::proto::decode_prefix<Everything>(bytes);
  if (!second || second->consumed != bytes.size()) std::abort();
  if (zk::proto::encode(second->value) != bytes) std::abort();
  return 0;
}
