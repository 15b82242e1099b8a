// The Send keys menu with its Function keys submenu, and the Macros menu.
#include <imgui.h>

#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/send_keys.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

void SessionWindow::send_keys_menu(shell::GuiContext& ctx) {
  // The host raises the secure-attention sequence itself: ordinary key events cannot.
  if (widgets::button(ctx, tweaks::text("Ctrl + Alt + Del"))) {
    port().ctrl_alt_del();
    widgets::close_menu();
  }
  for (const SendKeysRow& row : send_keys_table()) {
    if (row.separator()) {
      ImGui::Separator();
      continue;
    }
    if (widgets::button(ctx, std::string(row.label))) {
      run_macro_text(std::string(row.token));
      widgets::close_menu();
    }
  }
  ImGui::Separator();
  if (widgets::MenuButton keys{ctx, "Function keys"}) function_keys_menu(ctx);
}

void SessionWindow::function_keys_menu(shell::GuiContext& ctx) {
  for (int n = 1; n <= 12; ++n) {
    if (widgets::button(ctx, function_key_label(n))) {
      run_macro_text(function_key_token(n));
      // From inside the submenu this closes the Send keys menu too.
      widgets::close_menu();
    }
  }
}

void SessionWindow::macros_menu(shell::GuiContext& ctx) {
  std::vector<settings::MacroDef> macros;
  {
    std::lock_guard lock(context_.macros->mutex);
    macros = context_.macros->macros;
  }
  if (macros.empty()) widgets::label(ctx, tweaks::text("No macros yet"));
  for (std::size_t i = 0; i < macros.size(); ++i) {
    // Two macros may share a name.
    ImGui::PushID(static_cast<int>(i));
    const bool run = widgets::button(ctx, macros[i].name, macros[i].message);
    ImGui::PopID();
    if (run) {
      run_macro_text(macros[i].message);
      widgets::close_menu();
    }
  }
  ImGui::Separator();
  if (widgets::button(ctx, tweaks::text("Manage macros…"))) {
    macros_ui_.open = true;
    widgets::close_menu();
  }
}

}  // namespace zorvik::gui::viewer
