// Which X keycode presses each protocol key, and how the X server repeats held keys: both read
// through XKB, the keyboard extension.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "zk/base/error.hpp"
#include "zk/media/input_backend.hpp"
#include "zk/proto/key.hpp"

namespace zk::media::x11 {

using KeycodeTable = std::array<xcb_keycode_t, proto::kKeyCount>;

// XKB's name of the key at the protocol key's position ("AC01" for A, "RCTL" for RightControl).
std::string_view xkb_key_name(proto::Key key);

// The keycode of each protocol key. `names[k]` is the server's name of keycode k ("" for none).
// A key whose name sits at its evdev code + 8 takes that keycode (the server uses evdev
// keycodes); otherwise the keycode the server gives its name; 0 when the server has neither.
// Without any names (no XKB), evdev + 8 throughout.
KeycodeTable keycodes_for(const std::vector<std::string>& names);

// Starts XKB on the connection; false when the server does not offer it.
bool use_xkb(xcb_connection_t* c);

// The core keyboard's key names, indexed by keycode.
Result<std::vector<std::string>> read_xkb_key_names(xcb_connection_t* c);

// The server's repeat of held keys: XKB's delay and interval and whether RepeatKeys is on, or
// without XKB the core auto-repeat switch with the default timing.
KeyRepeatSettings read_key_repeat(xcb_connection_t* c, bool xkb);

}  // namespace zk::media::x11
