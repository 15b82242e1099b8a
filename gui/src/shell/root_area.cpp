#include "zorvik/gui/shell/root_area.hpp"

namespace zorvik::gui::shell {

RootArea::RootArea(const char* id, std::optional<ImU32> fill, ImGuiWindowFlags extra)
    : filled_(fill.has_value()) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  if (fill) ImGui::PushStyleColor(ImGuiCol_WindowBg, *fill);
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   (fill ? 0 : ImGuiWindowFlags_NoBackground) | extra);
}

RootArea::~RootArea() {
  ImGui::End();
  if (filled_) ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

}  // namespace zorvik::gui::shell
