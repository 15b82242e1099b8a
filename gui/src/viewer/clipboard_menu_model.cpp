#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/clipboard_menu.hpp"

namespace zorvik::gui::viewer {

using zk::client::clipboard_mode_receives;
using zk::client::clipboard_mode_sends;
using zk::client::ClipboardState;

std::string clipboard_status_text(const ClipboardState& state) {
  if (!state.host_on_demand)
    return tweaks::text("Their Zorvik is older: the text is kept in step.");
  const std::string kind = tweaks::text(state.rich_formats ? "pictures and formatted text too"
                                                           : "text only: another kind of computer");
  if (state.mode == zk::client::kClipboardBothWays && state.host_shares)
    return fill_placeholders("Kept in step both ways ({}).", kind);
  std::vector<std::string> lines;
  if (clipboard_mode_sends(state.mode)) {
    lines.push_back(state.host_has_clipboard
                        ? fill_placeholders("Ctrl+V there pastes your clipboard ({}).", kind)
                        : tweaks::text("Ctrl+V there types your clipboard's text (it has no "
                                       "clipboard)."));
  }
  if (clipboard_mode_receives(state.mode)) {
    lines.push_back(tweaks::text(state.host_shares
                                     ? "They share their clipboard with you."
                                     : "They do not share their clipboard with you."));
  }
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::vector<ClipboardMenuEntry> clipboard_entries(const ClipboardState& state, bool busy) {
  std::vector<ClipboardMenuEntry> out;
  if (clipboard_mode_sends(state.mode)) {
    const bool enabled = state.may_control && !busy;
    // The same hover whatever disabled it.
    out.push_back({tweaks::text("⬆ Send my clipboard to theirs"), enabled,
                   enabled ? std::string() : tweaks::text("While you control the computer"),
                   ClipboardMenuAction::SendMine});
  }
  if (clipboard_mode_receives(state.mode)) {
    if (state.host_on_demand && !state.host_shares) {
      out.push_back({tweaks::text("🙋 Ask to use their clipboard"), true,
                     tweaks::text("The person at the computer decides, as when you ask for "
                                  "control"),
                     ClipboardMenuAction::AskTheirs});
    } else {
      const bool enabled = state.host_on_demand && !busy;
      out.push_back({tweaks::text("⬇ Get their clipboard"), enabled,
                     enabled ? std::string()
                             : tweaks::text("Their Zorvik is too old to send its clipboard on "
                                            "demand: it needs 0.41"),
                     ClipboardMenuAction::GetTheirs});
    }
  }
  out.push_back(
      {tweaks::text("✖ Empty both clipboards"), true, {}, ClipboardMenuAction::EmptyBoth});
  return out;
}

}  // namespace zorvik::gui::viewer
