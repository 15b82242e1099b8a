// ASCII-only text rules, for names and settings whose letter case does not count.
#pragma once

#include <string_view>

namespace zk::base {

// Equal once ASCII capitals are folded to lower case; other bytes compare as they are.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace zk::base
