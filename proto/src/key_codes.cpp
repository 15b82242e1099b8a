#include "zk/proto/key_codes.hpp"

#include <array>
#include <cstddef>

#include <boost/describe/enum_to_string.hpp>

namespace zk::proto {

namespace {

// In `Key` order: the position in this table is the key's number.
constexpr std::array<KeyCodes, kKeyCount> kTable = {{
    {30, 0x1E, 0x00, 0},   // A
    {48, 0x30, 0x0B, 0},   // B
    {46, 0x2E, 0x08, 0},   // C
    {32, 0x20, 0x02, 0},   // D
    {18, 0x12, 0x0E, 0},   // E
    {33, 0x21, 0x03, 0},   // F
    {34, 0x22, 0x05, 0},   // G
    {35, 0x23, 0x04, 0},   // H
    {23, 0x17, 0x22, 0},   // I
    {36, 0x24, 0x26, 0},   // J
    {37, 0x25, 0x28, 0},   // K
    {38, 0x26, 0x25, 0},   // L
    {50, 0x32, 0x2E, 0},   // M
    {49, 0x31, 0x2D, 0},   // N
    {24, 0x18, 0x1F, 0},   // O
    {25, 0x19, 0x23, 0},   // P
    {16, 0x10, 0x0C, 0},   // Q
    {19, 0x13, 0x0F, 0},   // R
    {31, 0x1F, 0x01, 0},   // S
    {20, 0x14, 0x11, 0},   // T
    {22, 0x16, 0x20, 0},   // U
    {47, 0x2F, 0x09, 0},   // V
    {17, 0x11, 0x0D, 0},   // W
    {45, 0x2D, 0x07, 0},   // X
    {21, 0x15, 0x10, 0},   // Y
    {44, 0x2C, 0x06, 0},   // Z
    {11, 0x0B, 0x1D, 0},   // Num0
    {2, 0x02, 0x12, 0},    // Num1
    {3, 0x03, 0x13, 0},    // Num2
    {4, 0x04, 0x14, 0},    // Num3
    {5, 0x05, 0x15, 0},    // Num4
    {6, 0x06, 0x17, 0},    // Num5
    {7, 0x07, 0x16, 0},    // Num6
    {8, 0x08, 0x1A, 0},    // Num7
    {9, 0x09, 0x1C, 0},    // Num8
    {10, 0x0A, 0x19, 0},   // Num9
    {59, 0x3B, 0x7A, 0},   // F1
    {60, 0x3C, 0x78, 0},   // F2
    {61, 0x3D, 0x63, 0},   // F3
    {62, 0x3E, 0x76, 0},   // F4
    {63, 0x3F, 0x60, 0},   // F5
    {64, 0x40, 0x61, 0},   // F6
    {65, 0x41, 0x62, 0},   // F7
    {66, 0x42, 0x64, 0},   // F8
    {67, 0x43, 0x65, 0},   // F9
    {68, 0x44, 0x6D, 0},   // F10
    {87, 0x57, 0x67, 0},   // F11
    {88, 0x58, 0x6F, 0},   // F12
    {1, 0x01, 0x35, 0},    // Escape
    {15, 0x0F, 0x30, 0},   // Tab
    {14, 0x0E, 0x33, 0},   // Backspace
    {28, 0x1C, 0x24, 0},   // Enter
    {57, 0x39, 0x31, 0},   // Space
    {110, 0x52, 0x72, 1},  // Insert
    {111, 0x53, 0x75, 1},  // Delete
    {102, 0x47, 0x73, 1},  // Home
    {107, 0x4F, 0x77, 1},  // End
    {104, 0x49, 0x74, 1},  // PageUp
    {109, 0x51, 0x79, 1},  // PageDown
    {105, 0x4B, 0x7B, 1},  // ArrowLeft
    {106, 0x4D, 0x7C, 1},  // ArrowRight
    {103, 0x48, 0x7E, 1},  // ArrowUp
    {108, 0x50, 0x7D, 1},  // ArrowDown
    {12, 0x0C, 0x1B, 0},   // Minus
    {13, 0x0D, 0x18, 0},   // Equals
    {26, 0x1A, 0x21, 0},   // OpenBracket
    {27, 0x1B, 0x1E, 0},   // CloseBracket
    {43, 0x2B, 0x2A, 0},   // Backslash
    {39, 0x27, 0x29, 0},   // Semicolon
    {40, 0x28, 0x27, 0},   // Quote
    {41, 0x29, 0x32, 0},   // Backtick
    {51, 0x33, 0x2B, 0},   // Comma
    {52, 0x34, 0x2F, 0},   // Period
    {53, 0x35, 0x2C, 0},   // Slash
    {42, 0x2A, 0x38, 0},   // Shift
    {29, 0x1D, 0x3B, 0},   // Control
    {56, 0x38, 0x3A, 0},   // Alt
    {125, 0x5B, 0x37, 1},  // Meta
    {58, 0x3A, 0x39, 0},   // CapsLock
    {99, 0x37, 0x69, 1},   // PrintScreen
    {70, 0x46, 0x6B, 0},   // ScrollLock
    {119, 0x45, 0x71, 0},  // Pause
    {69, 0x45, 0x47, 1},   // NumLock
    {127, 0x5D, 0x6E, 1},  // Menu
    {54, 0x36, 0x3C, 0},   // RightShift
    {97, 0x1D, 0x3E, 1},   // RightControl
    {100, 0x38, 0x3D, 1},  // RightAlt
    {126, 0x5C, 0x36, 1},  // RightMeta
    {82, 0x52, 0x52, 0},   // Numpad0
    {79, 0x4F, 0x53, 0},   // Numpad1
    {80, 0x50, 0x54, 0},   // Numpad2
    {81, 0x51, 0x55, 0},   // Numpad3
    {75, 0x4B, 0x56, 0},   // Numpad4
    {76, 0x4C, 0x57, 0},   // Numpad5
    {77, 0x4D, 0x58, 0},   // Numpad6
    {71, 0x47, 0x59, 0},   // Numpad7
    {72, 0x48, 0x5B, 0},   // Numpad8
    {73, 0x49, 0x5C, 0},   // Numpad9
    {83, 0x53, 0x41, 0},   // NumpadDecimal
    {78, 0x4E, 0x45, 0},   // NumpadAdd
    {74, 0x4A, 0x4E, 0},   // NumpadSubtract
    {55, 0x37, 0x43, 0},   // NumpadMultiply
    {98, 0x35, 0x4B, 1},   // NumpadDivide
    {96, 0x1C, 0x4C, 1},   // NumpadEnter
    {86, 0x56, 0x0A, 0},   // IntlBackslash
}};

}  // namespace

KeyCodes key_codes(Key key) {
  const auto index = static_cast<std::size_t>(key);
  if (index >= kTable.size()) return KeyCodes{};
  return kTable[index];
}

const char* key_name(Key key) {
  return boost::describe::enum_to_string(key, "?");
}

bool is_modifier(Key key) {
  switch (key) {
    case Key::Shift:
    case Key::Control:
    case Key::Alt:
    case Key::Meta:
    case Key::RightShift:
    case Key::RightControl:
    case Key::RightAlt:
    case Key::RightMeta:
      return true;
    default:
      return false;
  }
}

}  // namespace zk::proto
