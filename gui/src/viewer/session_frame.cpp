#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/shell/root_area.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
using Kind = ConnectionState::Kind;
using namespace std::chrono_literals;

// Behind the picture and the state views.
constexpr ImU32 kScreenFill = IM_COL32(0x0D, 0x1A, 0x15, 0xFF);

// Right Ctrl + Right Alt + F, M or D: the window's own chords, never sent to the remote.
shell::ChordFilter window_chords() {
  auto right_held = std::make_shared<std::pair<bool, bool>>(false, false);
  auto taken = std::make_shared<std::set<int>>();
  return [right_held, taken](const shell::InputEvent& e) {
    if (e.key == GLFW_KEY_RIGHT_CONTROL) right_held->first = e.action != GLFW_RELEASE;
    if (e.key == GLFW_KEY_RIGHT_ALT) right_held->second = e.action != GLFW_RELEASE;
    const bool chord_key = e.key == GLFW_KEY_F || e.key == GLFW_KEY_M || e.key == GLFW_KEY_D;
    if (!chord_key) return false;
    if (e.action == GLFW_PRESS && right_held->first && right_held->second) {
      taken->insert(e.key);
      return true;
    }
    // The rest of a chord key's press goes with it.
    if (taken->contains(e.key)) {
      if (e.action == GLFW_RELEASE) taken->erase(e.key);
      return true;
    }
    return false;
  };
}

}  // namespace

void SessionWindow::ui(shell::GuiContext& ctx) {
  ui_watch_->pass_start_ms = ui_watch_->now_ms();
  diag::note_ui_step(*ui_watch_, "start");
  // However the frame ends, it counts as one pass.
  struct PassEnd {
    diag::UiWatch& watch;
    ~PassEnd() { diag::note_ui_frame(watch); }
  } pass_end{*ui_watch_};
  widgets::FrameRecord record;
  struct Keep {
    SessionWindow& w;
    shell::GuiContext& ctx;
    widgets::FrameRecord& record;
    // After everything was drawn: the tweaks' hover texts, and the record kept for the tests.
    ~Keep() {
      tweaks::show_hovers(ctx, record.widgets());
      w.widgets_ = record.take();
    }
  } keep{*this, ctx, record};
  shell::WindowFrame* frame = ctx.window();
  diag::note_ui_step(*ui_watch_, "events");
  drain_events(ctx);
  // Close request.
  if (open_ && frame && frame->close_requested()) {
    zk::log::info(kTarget, "session window {}: the window system asked to close it", number_);
    close();
  }
  if (!open_) {
    closed_state(ctx);
    return;
  }
  {
    std::lock_guard lock(wake_target_->mutex);
    wake_target_->link = ctx.repaint_link();
  }
  const Instant now = clock();
  // Hand-over plan.
  if (handover_plan_) {
    if (state_.kind == Kind::Connected || now >= handover_plan_->give_up_at) {
      handover_plan_.reset();
    } else if (state_.kind == Kind::Closed && now >= handover_plan_->reconnect_at) {
      handover_plan_->reconnect_at = now + 3s;
      pending_reconnect_ = request_;
    }
    ctx.request_repaint_after(250ms);
  }
  reconnect_if_pending();

  const bool focused = frame && frame->focused();
  // Focus at opening.
  if (focused) {
    focused_once_ = true;
  } else if (!focused_once_ && now < focus_until_ && frame) {
    frame->focus();
    ctx.request_repaint_after(150ms);
  }
  over_screen_ = false;
  picture_rect_.reset();
  if (focused != was_focused_) {
    zk::log::debug(kTarget, "session window {}: {}", number_, focused ? "focused" : "lost focus");
    was_focused_ = focused;
  }
  if (now - diag_at_ >= 10s) {
    diag_at_ = now;
    const auto size = frame ? frame->inner_size() : std::array<int, 2>{0, 0};
    zk::log::debug(kTarget,
                   "session window {}: state={} pass #{} focused={} fullscreen={} (wanted {}) "
                   "minimized={} occluded=unknown              size={}x{} video={}x{} "
                   "capturing={} control={}",
                   number_, state_text(state_), ui_watch_->passes.load(), focused,
                   frame && frame->fullscreen(), fullscreen_, frame && frame->minimized(), size[0],
                   size[1], shown_size_[0], shown_size_[1], capturing_, input_allowed());
  }
  keyboard_hook_step(ctx, focused);
  // Title.
  if (title_ != shown_title_) {
    shown_title_ = title_;
    if (frame) frame->set_title(shown_title_);
  }
  // Full screen.
  if (frame) {
    const bool actual = frame->fullscreen();
    if (fullscreen_ != fullscreen_applied_) {
      zk::log::info(kTarget, "session window {}: full screen {}", number_,
                    fullscreen_ ? "on" : "off");
      frame->set_fullscreen(fullscreen_);
      fullscreen_applied_ = fullscreen_;
      fullscreen_changed_at_ = now;
    } else if (fullscreen_ != actual && now - fullscreen_changed_at_ > 1s) {
      zk::log::info(kTarget, "session window {}: the window manager turned full screen {}", number_,
                    actual ? "on" : "off");
      fullscreen_ = fullscreen_applied_ = actual;
      fullscreen_changed_at_ = now;
    }
  }

  // Layout: one undecorated root over the whole native window.
  const Tweaks& doc = *tweaks::current();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const bool floating = fullscreen_ || context_.settings->floating_toolbar;
  {
    shell::RootArea root("##session", kScreenFill, ImGuiWindowFlags_NoScrollWithMouse);
    Rect area{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
              viewport->Pos.y + viewport->Size.y};
    if (!files_only_ && !floating) {
      // The top panel "session.toolbar": forest green, 10 points left and right, 6 above and
      // below, as high as its row turns out.
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->ChannelsSplit(2);
      draw->ChannelsSetCurrent(1);
      ImGui::SetCursorScreenPos(ImVec2(area.min_x + 10.0F, area.min_y + 6.0F));
      diag::note_ui_step(*ui_watch_, "toolbar");
      ImGui::PushID(fmt::format("session.toolbar{}", number_).c_str());
      ImGui::BeginGroup();
      toolbar_row(ctx, false);
      ImGui::EndGroup();
      ImGui::PopID();
      const float bottom =
          std::max(ImGui::GetItemRectMax().y, area.min_y + ImGui::GetFrameHeight() + 6.0F) + 6.0F;
      draw->ChannelsSetCurrent(0);
      draw->AddRectFilled(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, bottom),
                          shell::to_imgui_colour(doc.colors.forest_900));
      draw->ChannelsMerge();
      widgets::WidgetRecord band;
      band.id = "session.toolbar";
      band.kind = "panel";
      band.rect = band.interact = widgets::Box{area.min_x, area.min_y, area.max_x, bottom};
      band.layer = widgets::Layer::Background;
      record.add(std::move(band));
      area.min_y = bottom;
    }
    if (files_only_) {
      diag::note_ui_step(*ui_watch_, "toolbar");
      area.min_y = files_only_bar(ctx, area);
    }
    // The chat at the right edge; the screen takes the rest.
    if (chat_open_ && !files_only_) {
      diag::note_ui_step(*ui_watch_, "chat");
      chat_panel(ctx, area);
      area.max_x -= chat_width_;
    }
    diag::note_ui_step(*ui_watch_, "screen");
    if (files_only_ && state_.kind == Kind::Connected)
      files_step(ctx, area);
    else
      screen_panel(ctx, area, terminal_ && state_.kind == Kind::Connected);
  }

  // Overlays: the floating toolbar, the chat tab and the clipboard's wait.
  diag::note_ui_step(*ui_watch_, "overlays");
  const Rect content{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                     viewport->Pos.y + viewport->Size.y};
  if (!files_only_ && floating) {
    floating_toolbar(ctx, content);
  } else {
    float_state_ = {};
    floating_toolbar_bottom_ = 0.0F;
  }
  chat_tab(ctx, content);
  macros_step(ctx);
  files_work(ctx);
  clipboard_wait_overlay(ctx);
  if (show_system_info_) remote_system_window(ctx);

  const bool popup =
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  overlays(ctx, focused, popup);
  diag::note_ui_step(*ui_watch_, "capture");
  capture_step(ctx, focused, popup);
  keyboard_taken_ = GImGui->WantTextInputNextFrame == 1;
  ctx.request_repaint_after(500ms);
}

void SessionWindow::reconnect_if_pending() {
  if (!pending_reconnect_) return;
  zk::client::ConnectRequest again = std::move(*pending_reconnect_);
  pending_reconnect_.reset();
  zk::log::info(kTarget, "session window {}: reconnecting to {}", number_,
                target_text(again.route));
  if (session_.stop) session_.stop->notify();
  // Every connection has a log of its own.
  finish_session_log();
  log_keepers_.clear();
  board_ = {};
  handover_questions_.clear();
  notices_.clear();
  draw_.set_drawing(false);
  draw_.redo_stack.clear();
  access_level_ = access_at_connection_ = 255;
  file_access_ = 2;
  waiting_for_control_ = false;
  version_mismatch_.reset();
  // The window's own PowerToys choice stays, to be sent again when the host tells its state.
  powertoys_skip_.reset();
  zk::client::ClientSession next = context_.connector(again, present_wake());
  if (session_.shared && !session_ended_) draining_.push_back(std::move(session_));
  session_ = std::move(next);
  session_ended_ = false;
  connection_lost_ = false;
  request_ = std::move(again);
  set_state({Kind::Connecting, {}});
  focus_password_ = true;
}

void SessionWindow::keyboard_hook_step(shell::GuiContext& ctx, bool focused) {
  shell::WindowFrame* frame = ctx.window();
  if (!chords_) chords_ = window_chords();
  if (frame) frame->set_chord_filter(chords_);
  if (!focused) lock_wanted_ = false;
  bool full_screen_chord = false, pointer_chord = false, drawing_chord = false;
  if (frame) {
    for (const auto& chord : frame->chords()) {
      if (chord.action != GLFW_PRESS) continue;
      full_screen_chord = full_screen_chord || chord.key == GLFW_KEY_F;
      pointer_chord = pointer_chord || chord.key == GLFW_KEY_M;
      drawing_chord = drawing_chord || chord.key == GLFW_KEY_D;
    }
  }
  if ((focused || capturing_) && hook_installed()) {
    keyhook::HookEvents hooked = keyhook::take_hook_events();
    full_screen_chord = full_screen_chord || hooked.full_screen_chord;
    pointer_chord = pointer_chord || hooked.pointer_chord;
    drawing_chord = drawing_chord || hooked.drawing_chord;
    const bool allowed = input_allowed() && !terminal_;
    for (const auto& key : hooked.keys) {
      if (allowed) session_.send_key(key.first, key.second, context_.key_modes->options());
    }
  }
  if (full_screen_chord) fullscreen_ = false;
  if (pointer_chord) release_pointer();
  if (drawing_chord) toggle_drawing();
}

void SessionWindow::capture_step(shell::GuiContext& ctx, bool focused, bool popup) {
  shell::WindowFrame* frame = ctx.window();
  const bool wanted = over_screen_ && focused && !popup;
  if (wanted != capturing_) {
    zk::log::debug(kTarget,
                   "session window {}: key capture {} (over_screen={}, focused={}, popup={}, "
                   "hook={})",
                   number_, wanted ? "on" : "off", over_screen_, focused, popup, hook_installed());
    if (wanted && hook_installed()) {
      auto keys = session_.keys;
      auto shared = session_.shared;
      auto outgoing = session_.outgoing;
      auto modes = context_.key_modes;
      key_sink_ = std::make_shared<
          const std::function<void(std::uint8_t, bool)>>([keys, shared, outgoing, modes](
                                                             std::uint8_t key, bool down) {
        for (bool step :
             keys->on_key(key, down, modes->options(), std::chrono::steady_clock::now())) {
          shared->input_queued.fetch_add(1);
          (void)outgoing.push(zk::proto::to_host::KeyEvent{static_cast<zk::proto::Key>(key), step});
        }
      });
      keyhook::set_key_sink(key_sink_);
    }
  }
  if ((wanted || capturing_) && frame && hook_installed())
    keyhook::set_key_capture(wanted, frame->x11_window());
  capturing_ = wanted;
}

void SessionWindow::closed_state(shell::GuiContext& ctx) {
  closed_shown_ = true;
  unlock_pointer(ctx);
  if (shell::WindowFrame* frame = ctx.window()) {
    if (frame->fullscreen()) frame->set_fullscreen(false);
    frame->request_root_repaint();
  }
  closed_window_screen(ctx);
  ctx.request_repaint_after(500ms);
}

}  // namespace zorvik::gui::viewer
