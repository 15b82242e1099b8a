// Where each protocol key sits in the key codes of Linux, Windows and macOS.
#pragma once

#include <cstdint>

#include "zk/proto/key.hpp"

namespace zk::proto {

struct KeyCodes {
  std::uint16_t evdev = 0;      // Linux input event code (KEY_*)
  std::uint16_t scan_code = 0;  // Windows scan code set 1 make code, without any E0 prefix
  std::uint16_t mac_key = 0;    // macOS virtual key code (kVK_*)
  std::uint16_t extended = 0;   // 1 for the keys Windows reports and injects as extended (E0)

  friend bool operator==(const KeyCodes&, const KeyCodes&) = default;
};

// The row of `key`. A key outside the protocol's keys gets an all-zero row.
KeyCodes key_codes(Key key);

// The key's name ("A", "NumpadEnter"), or "?" for a value outside the protocol's keys.
const char* key_name(Key key);

// Shift, Control, Alt and Meta on either side: keys that never repeat, held until released.
bool is_modifier(Key key);

}  // namespace zk::proto
