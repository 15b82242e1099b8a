#include "zorvik/gui/support/support_app.hpp"

#include <imgui.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::support {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::support";

// A panel's fill from `min` to `max`, behind whatever the panel holds.
void fill(ImVec2 min, ImVec2 max, Colour colour) {
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, shell::to_imgui_colour(colour));
}

}  // namespace

shell::NativeOptions support_window_options() {
  const Tweaks& doc = *tweaks::current();
  shell::NativeOptions options;
  options.title = "Zorvik Support";
  options.app_id = "zorvik-support";
  options.inner_size = doc.windows.support;
  options.min_inner_size = doc.windows.support_min;
  options.icon = theme::logo(64);
  options.icon_size = 64;
  return options;
}

SupportApp::SupportApp(shell::GuiContext& ctx) {
  theme::install_fonts(ctx, dark_);
}

void SupportApp::update(shell::GuiContext& ctx) {
  const Tweaks& doc = *tweaks::current();
  const Palette& palette = dark_ ? doc.dark : doc.light;
  theme::apply_minimum_text_size(ctx.style(), doc);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  ImGui::Begin("##support", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  const ImVec2 origin = viewport->Pos;
  const ImVec2 size = viewport->Size;

  // Header: the sidebar colour, 20 points left and right, 12 above and below the row.
  ImDrawListSplitter layers;
  layers.Split(ImGui::GetWindowDrawList(), 2);
  layers.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 20.0F, origin.y + 12.0F));
  header_row(ctx, logo_texture_);
  const float header_bottom = ImGui::GetCursorScreenPos().y + 12.0F;
  layers.SetCurrentChannel(ImGui::GetWindowDrawList(), 0);
  fill(origin, ImVec2(origin.x + size.x, header_bottom), palette.sidebar);
  // The body below it, in the page colour.
  fill(ImVec2(origin.x, header_bottom), ImVec2(origin.x + size.x, origin.y + size.y), palette.bg);
  layers.Merge(ImGui::GetWindowDrawList());

  ImGui::End();
  ImGui::PopStyleVar(3);
}

void SupportApp::on_exit() {
  zk::log::info(kTarget, "the Zorvik Support window was closed");
}

zk::Status run_support_app(const std::string& /*relay*/,
                           const std::optional<std::string>& /*connect*/, bool /*share*/) {
  return shell::run_native(support_window_options(), [](shell::GuiContext& ctx) {
    return std::make_unique<SupportApp>(ctx);
  });
}

}  // namespace zorvik::gui::support
