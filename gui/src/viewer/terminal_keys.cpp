#include "zorvik/gui/viewer/terminal_keys.hpp"

#include <GLFW/glfw3.h>

#include <optional>

#include <fmt/format.h>

namespace zorvik::gui::viewer {

namespace {

constexpr char kEsc = '\x1b';

std::string esc(std::string_view rest) {
  std::string out(1, kEsc);
  out += rest;
  return out;
}

// Arrows, Home, End and F1-F4: ESC [ or ESC O and a letter, ESC [ 1 ; mod and the letter.
std::string letter_key(char letter, int mod, bool o_form) {
  if (mod > 1) return esc(fmt::format("[1;{}{}", mod, letter));
  return esc(fmt::format("{}{}", o_form ? 'O' : '[', letter));
}

// Insert, Delete, the page keys and F5-F12: ESC [ n ~, ESC [ n ; mod ~.
std::string tilde_key(int n, int mod) {
  if (mod > 1) return esc(fmt::format("[{};{}~", n, mod));
  return esc(fmt::format("[{}~", n));
}

std::optional<char> control_code(int key) {
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return static_cast<char>(key - GLFW_KEY_A + 1);
  switch (key) {
    case GLFW_KEY_SPACE:
      return '\x00';
    case GLFW_KEY_LEFT_BRACKET:
      return '\x1b';
    case GLFW_KEY_BACKSLASH:
      return '\x1c';
    case GLFW_KEY_RIGHT_BRACKET:
      return '\x1d';
    case GLFW_KEY_6:
      return '\x1e';
    case GLFW_KEY_SLASH:
    case GLFW_KEY_MINUS:
      return '\x1f';
    default:
      return std::nullopt;
  }
}

bool is_c0_dropped_from_paste(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n');
}

}  // namespace

int terminal_modifier_number(TerminalModifiers mods) {
  return 1 + (mods.shift ? 1 : 0) + (mods.alt ? 2 : 0) + (mods.ctrl ? 4 : 0);
}

std::string terminal_key_bytes(int key, TerminalModifiers mods, bool application_cursor) {
  const int mod = terminal_modifier_number(mods);
  switch (key) {
    case GLFW_KEY_UP:
      return letter_key('A', mod, application_cursor);
    case GLFW_KEY_DOWN:
      return letter_key('B', mod, application_cursor);
    case GLFW_KEY_RIGHT:
      return letter_key('C', mod, application_cursor);
    case GLFW_KEY_LEFT:
      return letter_key('D', mod, application_cursor);
    case GLFW_KEY_HOME:
      return letter_key('H', mod, application_cursor);
    case GLFW_KEY_END:
      return letter_key('F', mod, application_cursor);
    case GLFW_KEY_F1:
    case GLFW_KEY_F2:
    case GLFW_KEY_F3:
    case GLFW_KEY_F4:
      return letter_key(static_cast<char>('P' + (key - GLFW_KEY_F1)), mod, true);
    case GLFW_KEY_INSERT:
      return tilde_key(2, mod);
    case GLFW_KEY_DELETE:
      return tilde_key(3, mod);
    case GLFW_KEY_PAGE_UP:
      return tilde_key(5, mod);
    case GLFW_KEY_PAGE_DOWN:
      return tilde_key(6, mod);
    case GLFW_KEY_F5:
    case GLFW_KEY_F6:
    case GLFW_KEY_F7:
    case GLFW_KEY_F8:
    case GLFW_KEY_F9:
    case GLFW_KEY_F10:
    case GLFW_KEY_F11:
    case GLFW_KEY_F12: {
      static constexpr int kNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
      return tilde_key(kNumbers[key - GLFW_KEY_F5], mod);
    }
    case GLFW_KEY_ESCAPE:
      return std::string(1, kEsc);
    case GLFW_KEY_TAB:
      return mods.shift ? esc("[Z") : std::string("\t");
    case GLFW_KEY_BACKSPACE:
      return std::string(1, mods.ctrl ? '\x08' : '\x7f');
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
      return "\r";
    default:
      break;
  }
  if (mods.ctrl && !mods.alt) {
    if (const auto code = control_code(key)) return std::string(1, *code);
  }
  return {};
}

std::string terminal_text_bytes(std::string_view text, TerminalModifiers mods) {
  if (text.empty()) return {};
  std::string out;
  if (mods.alt && !mods.ctrl) out += kEsc;
  out += text;
  return out;
}

std::string terminal_paste_bytes(std::string_view text, bool bracketed) {
  std::string clean;
  clean.reserve(text.size());
  for (const char ch : text) {
    if (!is_c0_dropped_from_paste(static_cast<unsigned char>(ch))) clean += ch;
  }
  if (bracketed) return esc("[200~") + clean + esc("[201~");
  std::string out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size(); ++i) {
    if (clean[i] == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else if (clean[i] == '\n') {
      out += '\r';
    } else {
      out += clean[i];
    }
  }
  return out;
}

}  // namespace zorvik::gui::viewer
