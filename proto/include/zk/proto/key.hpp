// Keyboard keys and mouse buttons as the session messages carry them. The key numbering is
// fixed by the protocol and shared by both sides; it matches no platform's key codes.
#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace zk::proto {

enum class Key : std::uint8_t {
  A = 0,
  B = 1,
  C = 2,
  D = 3,
  E = 4,
  F = 5,
  G = 6,
  H = 7,
  I = 8,
  J = 9,
  K = 10,
  L = 11,
  M = 12,
  N = 13,
  O = 14,
  P = 15,
  Q = 16,
  R = 17,
  S = 18,
  T = 19,
  U = 20,
  V = 21,
  W = 22,
  X = 23,
  Y = 24,
  Z = 25,
  Num0 = 26,
  Num1 = 27,
  Num2 = 28,
  Num3 = 29,
  Num4 = 30,
  Num5 = 31,
  Num6 = 32,
  Num7 = 33,
  Num8 = 34,
  Num9 = 35,
  F1 = 36,
  F2 = 37,
  F3 = 38,
  F4 = 39,
  F5 = 40,
  F6 = 41,
  F7 = 42,
  F8 = 43,
  F9 = 44,
  F10 = 45,
  F11 = 46,
  F12 = 47,
  Escape = 48,
  Tab = 49,
  Backspace = 50,
  Enter = 51,
  Space = 52,
  Insert = 53,
  Delete = 54,
  Home = 55,
  End = 56,
  PageUp = 57,
  PageDown = 58,
  ArrowLeft = 59,
  ArrowRight = 60,
  ArrowUp = 61,
  ArrowDown = 62,
  Minus = 63,
  Equals = 64,
  OpenBracket = 65,
  CloseBracket = 66,
  Backslash = 67,
  Semicolon = 68,
  Quote = 69,
  Backtick = 70,
  Comma = 71,
  Period = 72,
  Slash = 73,
  Shift = 74,
  Control = 75,
  Alt = 76,
  Meta = 77,
  CapsLock = 78,
  PrintScreen = 79,
  ScrollLock = 80,
  Pause = 81,
  NumLock = 82,
  Menu = 83,
  RightShift = 84,
  RightControl = 85,
  RightAlt = 86,
  RightMeta = 87,
  Numpad0 = 88,
  Numpad1 = 89,
  Numpad2 = 90,
  Numpad3 = 91,
  Numpad4 = 92,
  Numpad5 = 93,
  Numpad6 = 94,
  Numpad7 = 95,
  Numpad8 = 96,
  Numpad9 = 97,
  NumpadDecimal = 98,
  NumpadAdd = 99,
  NumpadSubtract = 100,
  NumpadMultiply = 101,
  NumpadDivide = 102,
  NumpadEnter = 103,
  // The key between left Shift and Z that ISO keyboards have ("<", ">" and "|" on a German
  // layout, a backslash and "|" on a British one).
  IntlBackslash = 104,
};

// Describe's one-line form stops at 52 names, so the list is written in its long form.
BOOST_DESCRIBE_ENUM_BEGIN(Key)
BOOST_DESCRIBE_ENUM_ENTRY(Key, A)
BOOST_DESCRIBE_ENUM_ENTRY(Key, B)
BOOST_DESCRIBE_ENUM_ENTRY(Key, C)
BOOST_DESCRIBE_ENUM_ENTRY(Key, D)
BOOST_DESCRIBE_ENUM_ENTRY(Key, E)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F)
BOOST_DESCRIBE_ENUM_ENTRY(Key, G)
BOOST_DESCRIBE_ENUM_ENTRY(Key, H)
BOOST_DESCRIBE_ENUM_ENTRY(Key, I)
BOOST_DESCRIBE_ENUM_ENTRY(Key, J)
BOOST_DESCRIBE_ENUM_ENTRY(Key, K)
BOOST_DESCRIBE_ENUM_ENTRY(Key, L)
BOOST_DESCRIBE_ENUM_ENTRY(Key, M)
BOOST_DESCRIBE_ENUM_ENTRY(Key, N)
BOOST_DESCRIBE_ENUM_ENTRY(Key, O)
BOOST_DESCRIBE_ENUM_ENTRY(Key, P)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Q)
BOOST_DESCRIBE_ENUM_ENTRY(Key, R)
BOOST_DESCRIBE_ENUM_ENTRY(Key, S)
BOOST_DESCRIBE_ENUM_ENTRY(Key, T)
BOOST_DESCRIBE_ENUM_ENTRY(Key, U)
BOOST_DESCRIBE_ENUM_ENTRY(Key, V)
BOOST_DESCRIBE_ENUM_ENTRY(Key, W)
BOOST_DESCRIBE_ENUM_ENTRY(Key, X)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Y)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Z)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num0)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num1)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num2)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num3)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num4)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num5)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num6)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num7)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num8)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Num9)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F1)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F2)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F3)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F4)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F5)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F6)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F7)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F8)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F9)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F10)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F11)
BOOST_DESCRIBE_ENUM_ENTRY(Key, F12)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Escape)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Tab)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Backspace)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Enter)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Space)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Insert)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Delete)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Home)
BOOST_DESCRIBE_ENUM_ENTRY(Key, End)
BOOST_DESCRIBE_ENUM_ENTRY(Key, PageUp)
BOOST_DESCRIBE_ENUM_ENTRY(Key, PageDown)
BOOST_DESCRIBE_ENUM_ENTRY(Key, ArrowLeft)
BOOST_DESCRIBE_ENUM_ENTRY(Key, ArrowRight)
BOOST_DESCRIBE_ENUM_ENTRY(Key, ArrowUp)
BOOST_DESCRIBE_ENUM_ENTRY(Key, ArrowDown)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Minus)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Equals)
BOOST_DESCRIBE_ENUM_ENTRY(Key, OpenBracket)
BOOST_DESCRIBE_ENUM_ENTRY(Key, CloseBracket)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Backslash)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Semicolon)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Quote)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Backtick)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Comma)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Period)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Slash)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Shift)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Control)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Alt)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Meta)
BOOST_DESCRIBE_ENUM_ENTRY(Key, CapsLock)
BOOST_DESCRIBE_ENUM_ENTRY(Key, PrintScreen)
BOOST_DESCRIBE_ENUM_ENTRY(Key, ScrollLock)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Pause)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumLock)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Menu)
BOOST_DESCRIBE_ENUM_ENTRY(Key, RightShift)
BOOST_DESCRIBE_ENUM_ENTRY(Key, RightControl)
BOOST_DESCRIBE_ENUM_ENTRY(Key, RightAlt)
BOOST_DESCRIBE_ENUM_ENTRY(Key, RightMeta)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad0)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad1)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad2)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad3)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad4)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad5)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad6)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad7)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad8)
BOOST_DESCRIBE_ENUM_ENTRY(Key, Numpad9)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumpadDecimal)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumpadAdd)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumpadSubtract)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumpadMultiply)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumpadDivide)
BOOST_DESCRIBE_ENUM_ENTRY(Key, NumpadEnter)
BOOST_DESCRIBE_ENUM_ENTRY(Key, IntlBackslash)
BOOST_DESCRIBE_ENUM_END(Key)

inline constexpr int kKeyCount = 105;

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };
BOOST_DESCRIBE_ENUM(MouseButton, Left, Right, Middle, Back, Forward)

}  // namespace zk::proto
