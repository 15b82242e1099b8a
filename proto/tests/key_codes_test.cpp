#include "zk/proto/key_codes.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zk::proto {
namespace {

Key key_at(int ordinal) {
  return static_cast<Key>(ordinal);
}

TEST(KeyTable, RowsNamedInTheirOrdinalOrder) {
  EXPECT_STREQ(key_name(key_at(0)), "A");
  EXPECT_STREQ(key_name(key_at(kKeyCount - 1)), "IntlBackslash");
  for (int i = 0; i < kKeyCount; ++i)
    EXPECT_STRNE(key_name(key_at(i)), "?") << i;
  EXPECT_STREQ(key_name(key_at(kKeyCount)), "?");
  EXPECT_EQ(key_codes(key_at(kKeyCount)), KeyCodes{});
}

TEST(KeyTable, KnownRows) {
  struct Case {
    Key key;
    KeyCodes codes;
  };
  const std::vector<Case> cases = {
      {Key::A, {30, 0x1E, 0x00, 0}},
      {Key::NumpadEnter, {96, 0x1C, 0x4C, 1}},
      {Key::Enter, {28, 0x1C, 0x24, 0}},
      {Key::Pause, {119, 0x45, 0x71, 0}},
      {Key::NumLock, {69, 0x45, 0x47, 1}},
      {Key::Num0, {11, 0x0B, 0x1D, 0}},
      {Key::Numpad0, {82, 0x52, 0x52, 0}},
      {Key::PrintScreen, {99, 0x37, 0x69, 1}},
      {Key::NumpadMultiply, {55, 0x37, 0x43, 0}},
      {Key::Menu, {127, 0x5D, 0x6E, 1}},
      {Key::RightControl, {97, 0x1D, 0x3E, 1}},
      {Key::IntlBackslash, {86, 0x56, 0x0A, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key_codes(c.key), c.codes) << key_name(c.key);
}

TEST(KeyTable, EachCodeNamesOneKey) {
  std::map<std::pair<int, int>, Key> by_scan;
  std::set<int> evdev, mac;
  std::map<int, int> scan_uses;
  for (int i = 0; i < kKeyCount; ++i) {
    const KeyCodes c = key_codes(key_at(i));
    EXPECT_LE(c.extended, 1) << key_name(key_at(i));
    EXPECT_TRUE(by_scan.emplace(std::pair{c.scan_code, c.extended}, key_at(i)).second)
        << "scan code pair of " << key_name(key_at(i)) << " repeats";
    EXPECT_TRUE(evdev.insert(c.evdev).second) << "evdev code of " << key_name(key_at(i));
    EXPECT_TRUE(mac.insert(c.mac_key).second) << "macOS code of " << key_name(key_at(i));
    ++scan_uses[c.scan_code];
  }
  int twice = 0;
  for (const auto& [code, uses] : scan_uses)
    twice += uses == 2 ? 1 : 0;
  EXPECT_EQ(twice, 16);
  EXPECT_EQ(by_scan.at({0x45, 1}), Key::NumLock);
  EXPECT_EQ(by_scan.at({0x45, 0}), Key::Pause);
  EXPECT_EQ(by_scan.at({0x1C, 1}), Key::NumpadEnter);
}

// The Linux column against the kernel's own constants.
TEST(KeyTable, EvdevColumnMatchesTheKernelHeader) {
  const std::vector<std::pair<Key, int>> kernel = {
      {Key::A, KEY_A},
      {Key::B, KEY_B},
      {Key::C, KEY_C},
      {Key::D, KEY_D},
      {Key::E, KEY_E},
      {Key::F, KEY_F},
      {Key::G, KEY_G},
      {Key::H, KEY_H},
      {Key::I, KEY_I},
      {Key::J, KEY_J},
      {Key::K, KEY_K},
      {Key::L, KEY_L},
      {Key::M, KEY_M},
      {Key::N, KEY_N},
      {Key::O, KEY_O},
      {Key::P, KEY_P},
      {Key::Q, KEY_Q},
      {Key::R, KEY_R},
      {Key::S, KEY_S},
      {Key::T, KEY_T},
      {Key::U, KEY_U},
      {Key::V, KEY_V},
      {Key::W, KEY_W},
      {Key::X, KEY_X},
      {Key::Y, KEY_Y},
      {Key::Z, KEY_Z},
      {Key::Num0, KEY_0},
      {Key::Num1, KEY_1},
      {Key::Num2, KEY_2},
      {Key::Num3, KEY_3},
      {Key::Num4, KEY_4},
      {Key::Num5, KEY_5},
      {Key::Num6, KEY_6},
      {Key::Num7, KEY_7},
      {Key::Num8, KEY_8},
      {Key::Num9, KEY_9},
      {Key::F1, KEY_F1},
      {Key::F2, KEY_F2},
      {Key::F3, KEY_F3},
      {Key::F4, KEY_F4},
      {Key::F5, KEY_F5},
      {Key::F6, KEY_F6},
      {Key::F7, KEY_F7},
      {Key::F8, KEY_F8},
      {Key::F9, KEY_F9},
      {Key::F10, KEY_F10},
      {Key::F11, KEY_F11},
      {Key::F12, KEY_F12},
      {Key::Escape, KEY_ESC},
      {Key::Tab, KEY_TAB},
      {Key::Backspace, KEY_BACKSPACE},
      {Key::Enter, KEY_ENTER},
      {Key::Space, KEY_SPACE},
      {Key::Insert, KEY_INSERT},
      {Key::Delete, KEY_DELETE},
      {Key::Home, KEY_HOME},
      {Key::End, KEY_END},
      {Key::PageUp, KEY_PAGEUP},
      {Key::PageDown, KEY_PAGEDOWN},
      {Key::ArrowLeft, KEY_LEFT},
      {Key::ArrowRight, KEY_RIGHT},
      {Key::ArrowUp, KEY_UP},
      {Key::ArrowDown, KEY_DOWN},
      {Key::Minus, KEY_MINUS},
      {Key::Equals, KEY_EQUAL},
      {Key::OpenBracket, KEY_LEFTBRACE},
      {Key::CloseBracket, KEY_RIGHTBRACE},
      {Key::Backslash, KEY_BACKSLASH},
      {Key::Semicolon, KEY_SEMICOLON},
      {Key::Quote, KEY_APOSTROPHE},
      {Key::Backtick, KEY_GRAVE},
      {Key::Comma, KEY_COMMA},
      {Key::Period, KEY_DOT},
      {Key::Slash, KEY_SLASH},
      {Key::Shift, KEY_LEFTSHIFT},
      {Key::Control, KEY_LEFTCTRL},
      {Key::Alt, KEY_LEFTALT},
      {Key::Meta, KEY_LEFTMETA},
      {Key::CapsLock, KEY_CAPSLOCK},
      {Key::PrintScreen, KEY_SYSRQ},
      {Key::ScrollLock, KEY_SCROLLLOCK},
      {Key::Pause, KEY_PAUSE},
      {Key::NumLock, KEY_NUMLOCK},
      {Key::Menu, KEY_COMPOSE},
      {Key::RightShift, KEY_RIGHTSHIFT},
      {Key::RightControl, KEY_RIGHTCTRL},
      {Key::RightAlt, KEY_RIGHTALT},
      {Key::RightMeta, KEY_RIGHTMETA},
      {Key::Numpad0, KEY_KP0},
      {Key::Numpad1, KEY_KP1},
      {Key::Numpad2, KEY_KP2},
      {Key::Numpad3, KEY_KP3},
      {Key::Numpad4, KEY_KP4},
      {Key::Numpad5, KEY_KP5},
      {Key::Numpad6, KEY_KP6},
      {Key::Numpad7, KEY_KP7},
      {Key::Numpad8, KEY_KP8},
      {Key::Numpad9, KEY_KP9},
      {Key::NumpadDecimal, KEY_KPDOT},
      {Key::NumpadAdd, KEY_KPPLUS},
      {Key::NumpadSubtract, KEY_KPMINUS},
      {Key::NumpadMultiply, KEY_KPASTERISK},
      {Key::NumpadDivide, KEY_KPSLASH},
      {Key::NumpadEnter, KEY_KPENTER},
      {Key::IntlBackslash, KEY_102ND},
  };
  ASSERT_EQ(kernel.size(), std::size_t{kKeyCount});
  for (const auto& [key, code] : kernel)
    EXPECT_EQ(key_codes(key).evdev, code) << key_name(key);
}

}  // namespace
}  // namespace zk::proto
