// The entries a shell session's Clipboard and Terminal menus hold: pasting this computer's
// clipboard into the shell, copying the screen's text, the text size and the Remote system
// window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

inline constexpr float kTerminalTextMin = 8.0F;
inline constexpr float kTerminalTextMax = 32.0F;

// The Clipboard menu's drop-down in a shell session. "Paste my clipboard" leaves the bytes for
// the shell in `paste`, or adds a notice when the clipboard has no text.
void terminal_clipboard_entries(shell::GuiContext& ctx, std::optional<std::string>& paste,
                                TerminalView& view, std::vector<TimedNotice>& notices,
                                const ClipboardOpener& open_clipboard, Instant now);
// The Terminal menu's drop-down.
void terminal_menu_entries(shell::GuiContext& ctx, bool& show_system_info, TerminalView* view);

}  // namespace zorvik::gui::viewer
