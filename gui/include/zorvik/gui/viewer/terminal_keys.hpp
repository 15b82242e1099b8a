// What the remote shell is sent for the user's keys, typed text and pastes: the sequences an
// xterm-like terminal sends, whatever the local keyboard layout gives for the key's character.
#pragma once

#include <string>
#include <string_view>

namespace zorvik::gui::viewer {

struct TerminalModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  friend bool operator==(const TerminalModifiers&, const TerminalModifiers&) = default;
};

// 1, plus 1 for Shift, 2 for Alt and 4 for Ctrl: the number the modified sequences carry.
int terminal_modifier_number(TerminalModifiers mods);

// The bytes of a key press (a GLFW key); empty for keys whose character arrives as text.
// `application_cursor` is the shell's application-cursor-keys mode.
std::string terminal_key_bytes(int glfw_key, TerminalModifiers mods, bool application_cursor);

// Typed text, after ESC while Alt is held without Ctrl (the shell's Meta prefix).
std::string terminal_text_bytes(std::string_view text, TerminalModifiers mods);

// A pasted text for the shell. ESC and the other C0 controls but TAB, CR and LF are dropped, so
// a pasted text cannot end a bracketed paste early or run as typed commands. `bracketed` (the
// shell's bracketed-paste mode) wraps it; otherwise CR LF and lone LF become CR, as Enter sends.
std::string terminal_paste_bytes(std::string_view text, bool bracketed);

}  // namespace zorvik::gui::viewer
