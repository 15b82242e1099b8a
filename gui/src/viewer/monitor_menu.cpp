// The remote monitors in a menu (the View menu's and the toolbar's when there are many): a
// host may announce thousands, so only the rows in sight are laid out.
#include <imgui.h>

#include <algorithm>
#include <climits>

#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/viewer/toolbar_model.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

namespace {
constexpr std::size_t kRowsInSight = 12;
constexpr float kListWidth = 380.0F;
}  // namespace

void SessionWindow::monitor_list(shell::GuiContext& ctx) {
  const bool scrolled = displays_.size() > kRowsInSight;
  if (scrolled) {
    const float row = ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##monitors", ImVec2(kListWidth, row * static_cast<float>(kRowsInSight)),
                      false);
  }
  std::optional<zk::proto::DisplayInfo> chosen;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(displays_.size(), INT_MAX)));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto& d = displays_[static_cast<std::size_t>(i)];
      ImGui::PushID(i);
      if (widgets::tweaked_selectable(ctx, shown_display_ == d.index,
                                      std::string_view(monitor_entry_label(d))))
        chosen = d;
      ImGui::PopID();
    }
  }
  if (scrolled) ImGui::EndChild();
  if (chosen) {
    // Inside the scrolled list the choice would leave the menu open.
    if (scrolled) widgets::close_menu();
    select_display(*chosen);
  }
}

}  // namespace zorvik::gui::viewer
