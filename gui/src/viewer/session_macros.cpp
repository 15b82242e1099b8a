// The session window's macros: the gate their runs look at before each step, and the Macros
// window while it is open.
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/viewer/settings_writes.hpp"

namespace zorvik::gui::viewer {

namespace {
constexpr float kMacrosWidth = 460.0F;
}  // namespace

void SessionWindow::macros_step(shell::GuiContext& ctx) {
  // View only, a lost control level or the end of the session stop the runs under way.
  const bool can_run = state_.kind == ConnectionState::Kind::Connected && input_allowed();
  macro_gate_->set(can_run);
  if (!macros_ui_.open) return;

  std::optional<std::string> run_request;
  {
    std::lock_guard lock(context_.macros->mutex);
    const std::string title = fmt::format("Macros###macros-{}", number_);
    // The height follows what the window shows, the short list or the taller editor, so that
    // the editor's boxes and its Save button are never cut off below a height the list once
    // had; the width stays what the person made it.
    const ImGuiWindow* shown = ImGui::FindWindowByName(title.c_str());
    ImGui::SetNextWindowSize(ImVec2(shown ? shown->SizeFull.x : kMacrosWidth, 0.0F),
                             ImGuiCond_Always);
    if (ImGui::Begin(title.c_str(), &macros_ui_.open, ImGuiWindowFlags_NoCollapse)) {
      macros::macros_window(
          ctx, macros_ui_,
          macros::MacrosWindowFrame{can_run, &context_.macros->macros, &macros_changed_,
                                    &run_request, context_.dialogs.get()});
    }
    ImGui::End();
    if (macros_changed_) {
      macros_changed_ = false;
      context_.macros->changed = true;
      keep_macros(context_, context_.macros->macros);
      if (shell::WindowFrame* frame = ctx.window()) frame->request_root_repaint();
    }
  }
  if (run_request) run_macro_text(*run_request);
}

}  // namespace zorvik::gui::viewer
