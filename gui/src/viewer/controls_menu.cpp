// The Controls menu: the relative mouse and the hidden pointer, the keyboard modes shared by
// every window, and whether the remote computer's PowerToys remap the keys sent to it.
#include <imgui.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/viewer/settings_writes.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
constexpr const char* kReleaseKeys = "Right Ctrl + Right Alt + M";

std::string with_keys(const char* text) {
  return fill_placeholders(tweaks::text(text), kReleaseKeys);
}

using widgets::small_label;

void heading(shell::GuiContext& ctx, const char* text) {
  widgets::strong_label(ctx, tweaks::text(text));
}

}  // namespace

void SessionWindow::controls_menu(shell::GuiContext& ctx) {
  heading(ctx, "Mouse");
  const std::uint16_t protocol = session_.shared ? session_.shared->peer_protocol.load() : 0;
  const bool relative_allowed = protocol >= kAskControlProtocol;
  bool relative = relative_mouse_;
  ImGui::BeginDisabled(!relative_allowed);
  const bool relative_changed =
      widgets::tweaked_checkbox(ctx, relative, tweaks::text("Relative mouse (for games)"));
  widgets::hover_last(
      relative_allowed
          ? tweaks::text("For games that turn the view with the mouse: the pointer is locked to "
                         "this window and hidden, and the mouse's movement is sent instead of its "
                         "position.")
          : tweaks::text("The remote computer needs Zorvik 0.17.0 or later."));
  ImGui::EndDisabled();
  if (relative_changed) {
    zk::log::info(kTarget, "session window {}: relative mouse {}", number_,
                  relative ? "on" : "off");
    relative_mouse_ = relative;
    unlock_pointer(ctx);
    lock_wanted_ = false;
    if (relative) {
      add_notice(
          with_keys("Relative mouse is on: click the remote screen to lock the pointer. "
                    "Release it with {}."));
    }
    widgets::close_menu();
  }
  small_label(ctx, with_keys("Click the screen to lock the pointer; release it with {}."));

  bool hide = hide_pointer_;
  const bool hide_changed =
      widgets::tweaked_checkbox(ctx, hide, tweaks::text("Hide my mouse pointer"));
  widgets::hover_last(tweaks::text(
      "Over the remote screen only the remote computer's pointer shows, not yours as well."));
  if (hide_changed) {
    hide_pointer_ = hide;
    zk::log::info(kTarget, "session window {}: hide local pointer {}", number_,
                  hide ? "on" : "off");
    if (hide) {
      add_notice(
          with_keys("Your mouse pointer is hidden over the remote screen. Show it again with {}."));
    }
    widgets::close_menu();
  }
  ImGui::Separator();

  heading(ctx, "Keyboard");
  KeyboardOptions& modes = *context_.key_modes;
  bool single = modes.single_key_presses;
  bool hold = modes.hold_long_presses;
  bool keys_changed =
      widgets::tweaked_checkbox(ctx, single, tweaks::text("Send keys as single presses"));
  widgets::hover_last(tweaks::text(
      "Each key is typed once, even while you hold it, so a slow connection can never leave a key "
      "stuck or repeating. Shift, Ctrl, Alt and the Windows key are still held. Turn it off for "
      "games, to hold keys down exactly as you press them."));
  ImGui::BeginDisabled(!single);
  keys_changed = widgets::tweaked_checkbox(
                     ctx, hold, tweaks::text("Hold a key down when it is held for a second")) ||
                 keys_changed;
  widgets::hover_last(single ? tweaks::text("A key you keep holding for a second is then held on "
                                            "the remote computer too, so it repeats there.")
                             : tweaks::text("Only with single presses"));
  ImGui::EndDisabled();
  if (keys_changed) {
    zk::log::info(kTarget, "session window {}: keyboard: single presses {}, hold long presses {}",
                  number_, single, hold);
    // In this order: the support window reads the mark last.
    modes.single_key_presses = single;
    modes.hold_long_presses = hold;
    modes.changed = true;
    keep_key_modes(context_);
    if (shell::WindowFrame* frame = ctx.window()) frame->request_root_repaint();
  }
  small_label(ctx, tweaks::text("These also change Settings > Remote keyboard."));

  if (powertoys_skip_) {
    ImGui::Dummy(ImVec2(0.0F, 4.0F));
    bool skip = *powertoys_skip_;
    const bool skip_changed = widgets::tweaked_checkbox(
        ctx, skip, tweaks::text("Skip the remote computer's PowerToys remaps"));
    widgets::hover_last(tweaks::text(
        "The remote computer has PowerToys, whose Keyboard Manager remaps your keys like its own "
        "(Escape and Caps Lock swapped, say). With this on, your keys arrive as you press them. "
        "Its Settings choose the default; this changes it for this session."));
    if (skip_changed) {
      zk::log::info(kTarget, "session window {}: keys {} the remote computer's PowerToys remaps",
                    number_, skip ? "skip" : "follow");
      powertoys_skip_ = powertoys_choice_ = skip;
      send(zk::proto::to_host::SkipKeyRemaps{skip});
    }
  }
}

void SessionWindow::on_powertoys_report(bool skip) {
  // The window's own choice outlives a host that starts again with its default.
  if (powertoys_choice_ && *powertoys_choice_ != skip) {
    zk::log::info(kTarget,
                  "session window {}: keys {} the remote computer's PowerToys remaps again",
                  number_, *powertoys_choice_ ? "skip" : "follow");
    send(zk::proto::to_host::SkipKeyRemaps{*powertoys_choice_});
    powertoys_skip_ = powertoys_choice_;
    return;
  }
  powertoys_skip_ = skip;
}

}  // namespace zorvik::gui::viewer
