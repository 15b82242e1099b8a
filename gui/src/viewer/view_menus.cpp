#include <imgui.h>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
namespace th = zk::proto::to_host;
using widgets::Prepared;

void section(shell::GuiContext& ctx, const std::string& title) {
  widgets::label(ctx, tweaks::text(title), shell::Colour{0x9A, 0xB0, 0xA8, 0xFF});
}

}  // namespace

void SessionWindow::actions_menu(shell::GuiContext& ctx) {
  bool view_only = view_only_;
  if (widgets::tweaked_checkbox(ctx, view_only, tweaks::text("View only (disable my input)"))) {
    view_only_ = view_only;
    // Keys believed held are forgotten here and released there.
    if (session_.keys) session_.keys->clear();
    held_keys_ = {};
    modifier_state_ = {};
    send(th::ReleaseAll{});
    zk::log::info(kTarget, "session window {}: view only {}", number_, view_only_ ? "on" : "off");
  }
  if (widgets::button(ctx, tweaks::text("Refresh screen"))) {
    send(th::RequestKeyframe{});
    widgets::close_menu();
  }
  if (widgets::button(ctx, tweaks::text("Remote system info"))) {
    show_system_info_ = true;
    widgets::close_menu();
  }
}

void SessionWindow::view_menu(shell::GuiContext& ctx) {
  section(ctx, "Scaling");
  (void)widgets::selectable_value_u8(ctx, fit_, true, Prepared{tweaks::text("Fit to window")});
  (void)widgets::selectable_value_u8(ctx, fit_, false, Prepared{tweaks::text("Original size")});
  ImGui::Separator();

  section(ctx, "Quality");
  static constexpr std::pair<const char*, std::uint8_t> kQualities[] = {
      {"Optimize speed", 0}, {"Balanced", 1}, {"Optimize quality", 2}};
  for (const auto& [name, value] : kQualities) {
    if (widgets::tweaked_selectable(ctx, quality_ == value, std::string_view(name))) {
      quality_ = value;
      send(th::SetQuality{static_cast<zk::proto::Quality>(value)});
    }
  }
  ImGui::Separator();

  const std::uint32_t bitrate = context_.sound_bitrate;
  bool sound = sound_on_;
  const bool sound_changed =
      widgets::tweaked_checkbox(ctx, sound, tweaks::text("Play the remote sound"));
  widgets::hover_last(fill_placeholders(tweaks::text("{} — change the quality in Settings"),
                                        sound_level_text(bitrate)));
  if (sound_changed) {
    sound_on_ = sound;
    send(th::SetSound{sound_on_ ? sound_request_bitrate(bitrate) : 0});
  }

  if (displays_.size() > 1) {
    ImGui::Separator();
    section(ctx, "Monitors");
    monitor_list(ctx);
  }
  ImGui::Separator();

  bool floating = fullscreen_ || context_.settings->floating_toolbar;
  ImGui::BeginDisabled(fullscreen_);
  const bool floating_changed =
      widgets::tweaked_checkbox(ctx, floating, tweaks::text("Floating toolbar"));
  widgets::hover_last(fullscreen_ ? tweaks::text("Full screen always uses the floating toolbar")
                                  : tweaks::text("The toolbar hides, and shows when the pointer "
                                                 "goes to the top of the window. Also in "
                                                 "Settings."));
  ImGui::EndDisabled();
  if (floating_changed) {
    context_.settings->floating_toolbar = floating;
    context_.settings->floating_toolbar_changed = true;
    zk::log::info(kTarget, "session window {}: floating toolbar {}", number_,
                  floating ? "on" : "off");
    widgets::close_menu();
  }

  if (fullscreen_) {
    const bool leave = widgets::button(ctx, tweaks::text("Leave full screen"));
    widgets::hover_last(fill_placeholders(tweaks::text("Or press {}"), kFullScreenKeys));
    if (leave) {
      fullscreen_ = false;
      widgets::close_menu();
    }
    widgets::label(ctx, fmt::format("Or press {}", kFullScreenKeys));
  } else {
    const bool enter = widgets::button(ctx, tweaks::text("Full screen"));
    widgets::hover_last(fill_placeholders(tweaks::text("Leave with {}"), kFullScreenKeys));
    if (enter) {
      fullscreen_ = true;
      notices_.push_back(TimedNotice{
          fmt::format("Full screen. Move the pointer to the top-middle edge for the menu. Leave "
                      "with {}.",
                      kFullScreenKeys),
          clock(), std::chrono::seconds(5)});
      widgets::close_menu();
    }
  }
}

}  // namespace zorvik::gui::viewer
