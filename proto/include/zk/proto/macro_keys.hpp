// Which key types a character on the United States keyboard layout, and whether Shift goes with
// it: how macros and pasted text are typed on the other computer. Only ASCII from tab to "~"
// can be typed; the computer's own layout decides what the keys finally produce.
#pragma once

#include <optional>

#include "zk/proto/key.hpp"

namespace zk::proto {

struct CharKey {
  Key key = Key::A;
  bool shift = false;
  bool operator==(const CharKey&) const = default;
};

// Nothing for a character that cannot be typed: other control characters (carriage return
// among them), delete, and everything beyond ASCII.
std::optional<CharKey> macro_char_key(char32_t c);

}  // namespace zk::proto
