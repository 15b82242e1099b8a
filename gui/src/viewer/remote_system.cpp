#include "zorvik/gui/viewer/remote_system.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

std::vector<std::pair<std::string, std::string>> remote_system_rows(
    const RemoteSystemFacts& facts) {
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back("Device", facts.name);
  rows.emplace_back("OS", facts.system);
  if (const auto& s = facts.summary) {
    rows.emplace_back("Kernel", s->kernel);
    rows.emplace_back("Architecture", s->arch);
    rows.emplace_back("CPU", fmt::format("{} ({} threads)", s->cpu, s->cpu_cores));
    // Sizes in MiB: GB here means 1024 of them.
    rows.emplace_back(
        "Memory", fmt::format("{:.1f} / {:.1f} GB", static_cast<double>(s->memory_used_mb) / 1024.0,
                              static_cast<double>(s->memory_total_mb) / 1024.0));
    rows.emplace_back(
        "Uptime", fmt::format("{} h {} min", s->uptime_secs / 3600, (s->uptime_secs % 3600) / 60));
    rows.emplace_back("User", s->username);
  }
  std::string displays;
  for (const auto& d : facts.displays) {
    if (!displays.empty()) displays += ", ";
    displays += fmt::format("{}×{}", d.width, d.height);
  }
  rows.emplace_back("Displays", std::move(displays));
  rows.emplace_back("Key fingerprint", facts.fingerprint);
  return rows;
}

void info_row(shell::GuiContext& ctx, const std::string& label, const std::string& value) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  widgets::weak_label(ctx, label);
  ImGui::TableSetColumnIndex(1);
  widgets::label(ctx, value);
}

void remote_system_grid(shell::GuiContext& ctx, const RemoteSystemFacts& facts) {
  if (!ImGui::BeginTable("sysinfo", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit))
    return;
  for (const auto& [label, value] : remote_system_rows(facts))
    info_row(ctx, label, value);
  ImGui::EndTable();
}

}  // namespace zorvik::gui::viewer

namespace zorvik::gui::viewer {

void SessionWindow::remote_system_window(shell::GuiContext& ctx) {
  ImGui::SetNextWindowSize(ImVec2(360.0F, 0.0F), ImGuiCond_FirstUseEver);
  const std::string id = fmt::format("Remote system##sysinfo{}", number_);
  if (ImGui::Begin(id.c_str(), &show_system_info_,
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
    remote_system_grid(ctx, RemoteSystemFacts{remote_name_, remote_system_, system_summary_,
                                              displays_, host_fingerprint_});
  }
  ImGui::End();
}

}  // namespace zorvik::gui::viewer
