// Strict UTF-8 check for texts from the wire: no overlong forms, no surrogates, nothing above
// U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk::proto {

bool is_valid_utf8(const std::uint8_t* bytes, std::size_t size);

}  // namespace zk::proto
