// A text as log lines show a quoted value: in double quotes, with quotes, backslashes and control
// characters escaped, so that a name cannot break or forge the line it is written into.
#pragma once

#include <string>
#include <string_view>

namespace zk::base {

// "\"a\\\"b\"" for a"b; \n, \r, \t and \0 by name, other control characters as \u{1b}; bytes
// that are not UTF-8 become U+FFFD.
std::string debug_quoted(std::string_view text);

}  // namespace zk::base
