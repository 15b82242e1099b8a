// What the desktop form of the Clipboard menu shows, worked out from a copy of the session's
// clipboard state: the status text at its top and its entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zk/client/clipboard_state.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::viewer {

// What the clipboard worker is asked to do.
enum class ClipboardMenuAction : std::uint8_t {
  SendMine = 0,
  GetTheirs = 1,
  EmptyBoth = 2,
  AskTheirs = 3,
};
// The chosen-action byte before anything is clicked.
inline constexpr std::uint8_t kNoClipboardAction = 255;

struct ClipboardMenuEntry {
  std::string label;
  bool enabled = true;
  // Empty for none.
  std::string hover;
  ClipboardMenuAction action = ClipboardMenuAction::EmptyBoth;
  friend bool operator==(const ClipboardMenuEntry&, const ClipboardMenuEntry&) = default;
};

// Its lines joined with "\n".
std::string clipboard_status_text(const zk::client::ClipboardState& state);
// The entries under the status text, top to bottom; `busy`: a transfer is under way.
std::vector<ClipboardMenuEntry> clipboard_entries(const zk::client::ClipboardState& state,
                                                  bool busy);

// Draws the status text and the entries; a click writes its action into `action`.
void clipboard_menu_entries(shell::GuiContext& ctx, const zk::client::ClipboardState& state,
                            bool busy, std::uint8_t& action);

}  // namespace zorvik::gui::viewer
