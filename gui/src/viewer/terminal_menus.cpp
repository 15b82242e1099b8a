#include "zorvik/gui/viewer/terminal_menus.hpp"

#include <imgui.h>

#include <algorithm>

#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

namespace {

void copy_screen(const TerminalView& view) {
  ImGui::SetClipboardText(view.model.screen_text().c_str());
}

}  // namespace

void terminal_clipboard_entries(shell::GuiContext& ctx, std::optional<std::string>& paste,
                                TerminalView& view, std::vector<TimedNotice>& notices,
                                const ClipboardOpener& open_clipboard, Instant now) {
  if (widgets::button(ctx, tweaks::text("Paste my clipboard"))) {
    zk::media::SystemClipboard clipboard = open_clipboard();
    const std::optional<zk::proto::ClipboardContent> content = clipboard.read();
    if (!content || !content->text || content->text->empty()) {
      notices.push_back(
          TimedNotice{tweaks::text("Your clipboard has no text."), now, std::chrono::seconds(5)});
    } else {
      // Formatted text and pictures have no meaning to a shell.
      paste = terminal_paste_bytes(*content->text, view.model.bracketed_paste());
    }
    widgets::close_menu();
  }
  if (widgets::button(ctx, tweaks::text("Copy the screen's text"))) {
    copy_screen(view);
    widgets::close_menu();
  }
}

void terminal_menu_entries(shell::GuiContext& ctx, bool& show_system_info, TerminalView* view) {
  if (widgets::button(ctx, tweaks::text("Copy all text"))) {
    if (view) copy_screen(*view);
    widgets::close_menu();
  }
  ImGui::Separator();
  if (widgets::button(ctx, tweaks::text("Larger text")) && view)
    view->font_size = std::clamp(view->font_size + 1.0F, kTerminalTextMin, kTerminalTextMax);
  if (widgets::button(ctx, tweaks::text("Smaller text")) && view)
    view->font_size = std::clamp(view->font_size - 1.0F, kTerminalTextMin, kTerminalTextMax);
  ImGui::Separator();
  if (widgets::button(ctx, tweaks::text("Remote system info"))) {
    show_system_info = true;
    widgets::close_menu();
  }
  ImGui::Separator();
  widgets::label(ctx, tweaks::text("Ctrl+C interrupts, Ctrl+V pastes."));
}

}  // namespace zorvik::gui::viewer

namespace zorvik::gui::viewer {

void SessionWindow::terminal_menu(shell::GuiContext& ctx, const ToolbarEntry& entry) {
  ImGui::AlignTextToFramePadding();
  widgets::strong_label(ctx, entry.label, entry.hover);
  ImGui::SameLine();
  // Not through the tweaks: the menu's own name.
  if (widgets::MenuButton menu{ctx, "Terminal"})
    terminal_menu_entries(ctx, show_system_info_, terminal_ ? &*terminal_ : nullptr);
}

}  // namespace zorvik::gui::viewer
