// The drawing overlays over this computer's monitors: one transparent, override-redirect
// window per monitor showing the board's marks, taking the pointer (and the keyboard) only
// while the person here draws, with the palette on the first.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "zk/base/log.hpp"
#include "zorvik/gui/draw/draw_shortcuts.hpp"
#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/draw/overlay_plan.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"

namespace zorvik::gui::session_bar {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::session_bar";
using namespace std::chrono_literals;
// The overlays' viewport ids: this base plus the display number.
constexpr std::uint64_t kOverlayViewports = 0x5A4B'4452'0000ULL;
// Added for the overlays cut to their marks.
constexpr std::uint64_t kShapedOverlays = 0x1'0000ULL;

}  // namespace

void SessionBarApp::show_draw_overlay(shell::GuiContext& ctx,
                                      const zk::client::annotate::Board& board) {
  // Without a compositor a see-through window would show black over the whole monitor: each
  // overlay is then cut to its marks' pixels, and the person here cannot draw on it.
  const bool shaped = !compositor_;
  const auto plan = draw::plan_overlays(overlay_, board, compositor_ && state_.draw.drawing, now(),
                                        parts_.window->native_pixels_per_point(), parts_.monitors);
  if (!state_.draw.drawing) overlay_keyboard_ = false;
  // A texture goes with its overlay.
  std::erase_if(overlay_marks_, [&](const auto& entry) {
    return std::none_of(plan.begin(), plan.end(), [&](const draw::OverlayWindow& w) {
      return w.visible && w.display == entry.first;
    });
  });
  shell::WindowFrame* frame = ctx.window();
  std::vector<std::uint32_t> shown;
  for (const draw::OverlayWindow& w : plan) {
    if (w.style) {
      // X11 windows have no frame of the system's to strip, and a root capture cannot leave a
      // see-through window out: the overlays stay in the capture.
      overlay_.styled_overlays.insert(w.display);
    }
    if (!w.visible || !frame) continue;
    shell::NativeOptions options;
    options.title = w.title;
    options.app_id = draw::kOverlayAppId;
    options.inner_size = w.size;
    options.position = w.position;
    options.transparent = true;
    options.decorated = false;
    options.resizable = false;
    options.focus_on_show = false;
    options.always_on_top = true;
    options.skip_taskbar = true;
    options.override_redirect = true;
    options.shaped_to_content = shaped;
    options.clear_colour = ImVec4(0, 0, 0, 0);
    // A compositor that comes or goes replaces the overlays by the other kind.
    const std::uint64_t id = kOverlayViewports + (shaped ? kShapedOverlays : 0) + w.display;
    frame->show_viewport(id, options, [this, w](shell::GuiContext& c) { overlay_frame(c, w); });
    if (auto it = overlay_natives_.find(id); it != overlay_natives_.end())
      shown.push_back(it->second.window);
    kept_overlays_.insert(id);
  }
  // An overlay not kept in this frame is closed; one that comes back is a new window.
  std::erase_if(overlay_natives_, [&](const auto& e) { return !kept_overlays_.contains(e.first); });
  kept_overlays_.clear();
  if (stacking_) {
    // The bar and its chat window stay above the overlays: Disconnect, Take back control, Draw
    // and the chat can be clicked while the person here draws.
    std::vector<std::uint32_t> own;
    if (frame) own.push_back(frame->x11_window());
    if (state_.chat_open && chat_window_ != 0) own.push_back(chat_window_);
    stacking_->keep_on_top(std::move(shown), std::move(own));
  }
  if (!plan.empty()) ctx.request_repaint_after(100ms);
}

void SessionBarApp::overlay_frame(shell::GuiContext& ctx, const draw::OverlayWindow& w) {
  // A window of the bar's: no hover pop-ups, as in the bar.
  ctx.set_hover_popups(false);
  zk::client::annotate::Board board;
  {
    std::lock_guard lock(shared_->mutex);
    board = shared_->board;
  }
  draw::DrawState& tools = state_.draw;
  const bool drawing = tools.drawing && compositor_;
  if (shell::WindowFrame* frame = ctx.window()) {
    const bool shaped = !compositor_;
    OverlayNative& native =
        overlay_natives_[kOverlayViewports + (shaped ? kShapedOverlays : 0) + w.display];
    if (native.window != frame->x11_window()) native = {frame->x11_window(), std::nullopt};
    if (native.passthrough != !drawing) {
      frame->set_input_passthrough(!drawing);
      native.passthrough = !drawing;
    }
    if (drawing && w.palette && !overlay_keyboard_) {
      frame->take_keyboard();
      overlay_keyboard_ = true;
    }
    frame->set_event_filter([this](std::vector<shell::InputEvent>& events) {
      zk::client::annotate::Board now_board;
      {
        std::lock_guard lock(shared_->mutex);
        now_board = shared_->board;
      }
      auto ops =
          draw::draw_shortcuts_when_idle(events, state_.draw, now_board, "", overlay_text_focus_);
      if (!ops.empty()) send_drawing(std::move(ops));
    });
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const draw::PictureRect area{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                               viewport->Pos.y + viewport->Size.y};
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::Begin("##draw-overlay", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar(2);
  std::vector<zk::proto::Annotate> ops;
  if (drawing) {
    ImGui::SetCursorScreenPos(viewport->Pos);
    const bool clicked = ImGui::InvisibleButton("##draw-area", viewport->Size);
    auto& drag = overlay_drags_[w.display];
    const draw::PointerResponse response =
        draw::item_response(drag, clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left));
    const draw::DrawTarget target{area, w.display, draw::monitor_aspect(w.monitor), "", {}};
    static const std::vector<shell::InputEvent> kNoEvents;
    const shell::WindowFrame* frame = ctx.window();
    auto drawn = draw::draw_input(response, target, tools, board, overlay_seams_,
                                  frame ? frame->events() : kNoEvents);
    ops.insert(ops.end(), drawn.begin(), drawn.end());
  } else {
    overlay_drags_.erase(w.display);
  }
  overlay_marks_[w.display].paint(ctx, ImGui::GetWindowDrawList(), {area, w.display, nullptr},
                                  board.marks, now());
  if (drawing && w.palette) {
    const auto at = draw::overlay_palette_position(overlay_, {area.min_x, area.min_y});
    auto palette = draw::floating_draw_palette(ctx, "draw-overlay-palette", ImVec2(at[0], at[1]),
                                               tools, board, "", {});
    ops.insert(ops.end(), palette.begin(), palette.end());
  }
  ImGui::End();
  overlay_text_focus_ = GImGui->WantTextInputNextFrame == 1;
  if (!ops.empty()) send_drawing(std::move(ops));
  ctx.request_repaint_after(100ms);
  (void)kTarget;
}

}  // namespace zorvik::gui::session_bar
