// The Clipboard menu: in a desktop session the clipboard link's status and the actions handed
// to the session's clipboard worker; in a shell session the shell's own paste and copy.
#include <imgui.h>

#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/clipboard_menu.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/viewer/terminal_menus.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

void clipboard_menu_entries(shell::GuiContext& ctx, const zk::client::ClipboardState& state,
                            bool busy, std::uint8_t& action) {
  widgets::weak_label(ctx, clipboard_status_text(state));
  ImGui::Separator();
  for (const ClipboardMenuEntry& entry : clipboard_entries(state, busy)) {
    ImGui::BeginDisabled(!entry.enabled);
    // Each action closes the drop-down, so that its outcome shows: the notice below it.
    if (widgets::button(ctx, entry.label, entry.hover)) {
      action = static_cast<std::uint8_t>(entry.action);
      widgets::close_menu();
    }
    ImGui::EndDisabled();
  }
}

void SessionWindow::clipboard_menu(shell::GuiContext& ctx, const ToolbarEntry& entry) {
  if (terminal_) {
    std::optional<std::string> paste;
    if (widgets::MenuButton menu{ctx, entry.label, entry.hover})
      terminal_clipboard_entries(ctx, paste, *terminal_, notices_, context_.open_clipboard,
                                 clock());
    if (paste) send(zk::proto::to_host::TerminalInput{{paste->begin(), paste->end()}});
    return;
  }
  // A copy: the worker updates the record while the menu is drawn.
  const zk::client::ClipboardState state = session_.shared->clipboard_state.get();
  if (state.mode == zk::client::kClipboardOff) return;
  std::uint8_t action = kNoClipboardAction;
  if (widgets::MenuButton menu{ctx, entry.label, entry.hover})
    clipboard_menu_entries(ctx, state, state.progress.has_value(), action);
  // A worker that has ended drops it.
  if (action != kNoClipboardAction)
    (void)session_.clipboard_commands.push(zk::client::clipboard_requests::Action{action});
}

}  // namespace zorvik::gui::viewer
