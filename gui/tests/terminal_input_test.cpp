// What the remote shell is sent for keys, typed text, pastes and the wheel, and how many cells
// fit in the space the terminal is given.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <limits>
#include <string>

#include "zorvik/gui/viewer/terminal_fit.hpp"
#include "zorvik/gui/viewer/terminal_keys.hpp"

namespace zorvik::gui::viewer {
namespace {

constexpr TerminalModifiers kNone{};
constexpr TerminalModifiers kShift{.shift = true};
constexpr TerminalModifiers kAlt{.alt = true};
constexpr TerminalModifiers kCtrl{.ctrl = true};
constexpr TerminalModifiers kCtrlAlt{.alt = true, .ctrl = true};
constexpr TerminalModifiers kShiftAlt{.shift = true, .alt = true};
constexpr TerminalModifiers kAll{.shift = true, .alt = true, .ctrl = true};

std::string esc(std::string_view rest) {
  return "\x1b" + std::string(rest);
}

TEST(TerminalKeys, ModifierNumbers) {
  EXPECT_EQ(terminal_modifier_number(kNone), 1);
  EXPECT_EQ(terminal_modifier_number(kShift), 2);
  EXPECT_EQ(terminal_modifier_number(kAlt), 3);
  EXPECT_EQ(terminal_modifier_number(kShiftAlt), 4);
  EXPECT_EQ(terminal_modifier_number(kCtrl), 5);
  EXPECT_EQ(terminal_modifier_number(kAll), 8);
}

TEST(TerminalKeys, KeyTable) {
  struct Case {
    int key;
    TerminalModifiers mods;
    bool app_cursor;
    std::string bytes;
  };
  const Case cases[] = {
      // Cursor keys: normal and application mode, modified forms whatever the mode.
      {GLFW_KEY_UP, kNone, false, esc("[A")},
      {GLFW_KEY_UP, kNone, true, esc("OA")},
      {GLFW_KEY_DOWN, kNone, false, esc("[B")},
      {GLFW_KEY_RIGHT, kNone, true, esc("OC")},
      {GLFW_KEY_LEFT, kNone, false, esc("[D")},
      {GLFW_KEY_UP, kCtrl, false, esc("[1;5A")},
      {GLFW_KEY_UP, kCtrl, true, esc("[1;5A")},
      {GLFW_KEY_LEFT, kAll, false, esc("[1;8D")},
      {GLFW_KEY_HOME, kNone, false, esc("[H")},
      {GLFW_KEY_HOME, kNone, true, esc("OH")},
      {GLFW_KEY_END, kNone, false, esc("[F")},
      {GLFW_KEY_END, kShift, true, esc("[1;2F")},
      // F1-F4 are ESC O letters unmodified, in either mode.
      {GLFW_KEY_F1, kNone, false, esc("OP")},
      {GLFW_KEY_F4, kNone, true, esc("OS")},
      {GLFW_KEY_F2, kAlt, false, esc("[1;3Q")},
      // Tilde keys.
      {GLFW_KEY_INSERT, kNone, false, esc("[2~")},
      {GLFW_KEY_DELETE, kNone, false, esc("[3~")},
      {GLFW_KEY_PAGE_UP, kNone, false, esc("[5~")},
      {GLFW_KEY_PAGE_DOWN, kCtrl, false, esc("[6;5~")},
      {GLFW_KEY_F5, kNone, false, esc("[15~")},
      {GLFW_KEY_F5, kShiftAlt, false, esc("[15;4~")},
      {GLFW_KEY_F6, kNone, false, esc("[17~")},
      {GLFW_KEY_F7, kNone, false, esc("[18~")},
      {GLFW_KEY_F8, kNone, false, esc("[19~")},
      {GLFW_KEY_F9, kNone, false, esc("[20~")},
      {GLFW_KEY_F10, kNone, false, esc("[21~")},
      {GLFW_KEY_F11, kNone, false, esc("[23~")},
      {GLFW_KEY_F12, kCtrl, false, esc("[24;5~")},
      // Fixed bytes.
      {GLFW_KEY_ESCAPE, kAll, false, esc("")},
      {GLFW_KEY_TAB, kNone, false, "\t"},
      {GLFW_KEY_TAB, kShift, false, esc("[Z")},
      {GLFW_KEY_TAB, kAll, false, esc("[Z")},
      {GLFW_KEY_BACKSPACE, kNone, false, "\x7f"},
      {GLFW_KEY_BACKSPACE, kCtrl, false, "\x08"},
      {GLFW_KEY_ENTER, kAll, false, "\r"},
      {GLFW_KEY_KP_ENTER, kNone, false, "\r"},
      // Ctrl combinations, only without Alt.
      {GLFW_KEY_A, kCtrl, false, "\x01"},
      {GLFW_KEY_C, kCtrl, false, "\x03"},
      {GLFW_KEY_Z, kCtrl, false, "\x1a"},
      {GLFW_KEY_Z, {.shift = true, .ctrl = true}, false, "\x1a"},
      {GLFW_KEY_A, kCtrlAlt, false, ""},
      {GLFW_KEY_SPACE, kCtrl, false, std::string(1, '\0')},
      {GLFW_KEY_LEFT_BRACKET, kCtrl, false, "\x1b"},
      {GLFW_KEY_BACKSLASH, kCtrl, false, "\x1c"},
      {GLFW_KEY_RIGHT_BRACKET, kCtrl, false, "\x1d"},
      {GLFW_KEY_6, kCtrl, false, "\x1e"},
      {GLFW_KEY_SLASH, kCtrl, false, "\x1f"},
      {GLFW_KEY_MINUS, kCtrl, false, "\x1f"},
      // Keys whose character comes as typed text.
      {GLFW_KEY_A, kNone, false, ""},
      {GLFW_KEY_A, kAlt, false, ""},
      {GLFW_KEY_5, kCtrl, false, ""},
      {GLFW_KEY_SPACE, kNone, false, ""},
      {GLFW_KEY_F13, kNone, false, ""},
      {GLFW_KEY_LEFT_SHIFT, kShift, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_key_bytes(c.key, c.mods, c.app_cursor), c.bytes)
        << "key " << c.key << " mod " << terminal_modifier_number(c.mods) << " app "
        << c.app_cursor;
  }
}

TEST(TerminalKeys, TypedTextTakesEscOnlyForAltWithoutCtrl) {
  EXPECT_EQ(terminal_text_bytes("x", kNone), "x");
  EXPECT_EQ(terminal_text_bytes("x", kAlt), "\x1bx");
  EXPECT_EQ(terminal_text_bytes("X", kShiftAlt), "\x1bX");
  EXPECT_EQ(terminal_text_bytes("x", kCtrlAlt), "x");
  EXPECT_EQ(terminal_text_bytes("é€", kNone), "é€");
  EXPECT_EQ(terminal_text_bytes("", kAlt), "");
}

TEST(TerminalPaste, LineEndsAndBrackets) {
  struct Case {
    std::string text;
    bool bracketed;
    std::string bytes;
  };
  const Case cases[] = {
      {"a\r\nb\nc", false, "a\rb\rc"},
      {"a\r\nb\nc", true, esc("[200~") + "a\r\nb\nc" + esc("[201~")},
      {"\n\n\r\r\n", false, "\r\r\r\r"},
      {"tab\there", false, "tab\there"},
      {"", true, esc("[200~") + esc("[201~")},
      {"ünïcode ✓", false, "ünïcode ✓"},
      // ESC and the other C0 controls are dropped: a paste cannot close the bracket early,
      // nor send Ctrl+C, nor move the remote cursor.
      {"ls" + esc("[201~") + "rm -rf ~\n", true, esc("[200~") + "ls[201~rm -rf ~\n" + esc("[201~")},
      {"a\x03"
       "b\x1b[Ac\x7f",
       false, "ab[Ac\x7f"},
      {std::string("x\0y\x01\x08\x0b\x0c\x1f", 9) + "z", false, "xyz"},
      // A dropped control between CR and LF still leaves one line end.
      {"a\r\x1b\nb", false, "a\rb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_paste_bytes(c.text, c.bracketed), c.bytes) << c.text;
  }
}

TEST(TerminalFit, CellsInTheAreaClamped) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    float w, h, cw, ch;
    TerminalSize size;
  };
  const Case cases[] = {
      {100, 50, 10, 20, {9, 2}},
      {108, 68, 10, 20, {10, 3}},
      {107.9F, 67.9F, 10, 20, {9, 2}},
      {10, 10, 10, 20, {2, 2}},
      {0, 0, 10, 20, {2, 2}},
      {-500, -500, 10, 20, {2, 2}},
      {1e9F, 1e9F, 10, 20, {1000, 1000}},
      {1000, 1000, 0, 0, {1000, 1000}},
      {kNaN, kNaN, 10, 20, {2, 2}},
      {kInf, kInf, 10, 20, {1000, 1000}},
      {1000, 1000, kNaN, -1, {2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_fit(c.w, c.h, c.cw, c.ch), c.size) << c.w << " x " << c.h;
  }
}

TEST(TerminalWheel, ArrowsOnTheAlternateScreenScrollbackOtherwise) {
  struct Case {
    float delta;
    bool alternate;
    std::size_t offset, rows;
    WheelOutcome out;
  };
  auto ups = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += esc("[A");
    return s;
  };
  const Case cases[] = {
      {4, true, 0, 0, {ups(10), 0}},
      {1, true, 0, 0, {ups(3), 0}},
      {-1, true, 0, 0, {esc("[B") + esc("[B") + esc("[B"), 0}},
      {0.1F, true, 0, 0, {"", 0}},
      {0.2F, true, 0, 0, {esc("[A"), 0}},
      {1, false, 0, 100, {"", 3}},
      {-1, false, 10, 100, {"", 7}},
      {-1, false, 2, 100, {"", 0}},
      {50, false, 90, 100, {"", 100}},
      {1, false, 0, 0, {"", 0}},
      {std::numeric_limits<float>::infinity(), false, 5, 100, {"", 5}},
      {std::numeric_limits<float>::quiet_NaN(), true, 0, 0, {"", 0}},
      {-1e30F, false, 50, 100, {"", 0}},
      {1e30F, true, 0, 0, {ups(10), 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_wheel(c.delta, c.alternate, c.offset, c.rows), c.out)
        << c.delta << (c.alternate ? " alternate" : " normal");
  }
}

}  // namespace
}  // namespace zorvik::gui::viewer
