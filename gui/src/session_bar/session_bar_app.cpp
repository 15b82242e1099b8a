#include "zorvik/gui/session_bar/session_bar_app.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "zk/base/log.hpp"
#include "zorvik/gui/session_bar/bar_panel.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/host/control/client.hpp"

namespace zorvik::gui::session_bar {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTarget = "zorvik::gui::session_bar";
constexpr float kDragThreshold = 6.0F;

// The shell's window of the frame being drawn.
class ShellBarWindow final : public BarWindow {
 public:
  explicit ShellBarWindow(shell::GuiContext& ctx) : ctx_(ctx) {}
  void close() override {
    if (auto* w = ctx_.window()) w->close();
  }
  void set_inner_size(std::array<float, 2> size) override {
    if (auto* w = ctx_.window()) w->set_inner_size(size);
  }
  void set_outer_position(std::array<float, 2> position) override {
    if (auto* w = ctx_.window()) w->set_outer_position(position);
  }
  std::optional<Area> outer_rect() const override {
    auto* w = ctx_.window();
    if (!w) return std::nullopt;
    auto r = w->outer_rect();
    if (!r) return std::nullopt;
    return Area{(*r)[0], (*r)[1], (*r)[0] + (*r)[2], (*r)[1] + (*r)[3]};
  }
  std::optional<float> native_pixels_per_point() const override {
    auto* w = ctx_.window();
    return w ? w->native_pixels_per_point() : std::nullopt;
  }
  std::optional<std::array<float, 2>> monitor_size() const override {
    auto* w = ctx_.window();
    return w ? w->monitor_size() : std::nullopt;
  }
  void start_drag() override {
    if (auto* w = ctx_.window()) w->start_drag();
  }
  bool exclude_from_capture() override {
    auto* w = ctx_.window();
    return w != nullptr && w->mark(kNoCaptureProperty);
  }

 private:
  shell::GuiContext& ctx_;
};

bool contains(const Area& a, ImVec2 p) {
  return p.x >= a.left && p.x <= a.right && p.y >= a.top && p.y <= a.bottom;
}

}  // namespace

std::unique_ptr<BarWindow> shell_bar_window(shell::GuiContext& ctx) {
  return std::make_unique<ShellBarWindow>(ctx);
}

SessionBarApp::SessionBarApp(shell::GuiContext& ctx, BarParts parts)
    : parts_(std::move(parts)), shared_(std::make_shared<BarShared>()) {
  ctx.set_dark_theme(true);
  theme::install_fonts(ctx, true);
  // The bar's hover texts would cover its own buttons and be cut at its edges: none opens, in
  // the bar or in any window of it.
  ctx.set_hover_popups(false);
  // The tasks outlive the window's context by a moment: the link stops reaching it once it goes.
  link_ = BarLink{shared_, parts_.clock,
                  [repaint = ctx.repaint_link()] { repaint->request_repaint(); }};
  loads_ = chat::PictureLoads(link_.repaint);
  start_status_poll(parts_.executor, link_);
  start_board_poll(parts_.executor, link_);
  zk::log::info(kTarget, "session bar started");
  state_.fold_at = parts_.clock->now() + 8s;
  state_.started = parts_.clock->now();
  state_.presence.started = state_.started;
  if (parts_.overlay_stacking) {
    if (auto stacking = parts_.overlay_stacking()) {
      stacking_ = std::move(*stacking);
    } else {
      zk::log::info(kTarget, "the drawing overlays may end up below other windows: {}",
                    stacking.error());
    }
  }
  if (parts_.drawing_keys) {
    auto keys = parts_.drawing_keys();
    if (!keys) {
      zk::log::info(kTarget, "no keys for drawing: {}", keys.error());
    } else if (auto grabbed = (*keys)->grab(); !grabbed) {
      zk::log::info(kTarget, "no keys for drawing ({} is taken?): {}", kDrawingKeysText,
                    grabbed.error());
    } else {
      keys_ = std::move(*keys);
    }
  }
}

void SessionBarApp::send_command(std::string line) {
  start_command(parts_.executor, link_, std::move(line));
}

void SessionBarApp::send_drawing(std::vector<zk::proto::Annotate> ops) {
  for (auto& op : ops) {
    {
      std::lock_guard lock(shared_->mutex);
      (void)shared_->board.apply(op);
    }
    start_annotate(parts_.executor, link_, std::move(op));
  }
}

void SessionBarApp::record_widget(std::string label) {
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  widgets_.emplace_back(std::move(label), Area{lo.x, lo.y, hi.x, hi.y});
}

bool SessionBarApp::end_now(bool someone_listed) {
  if (!nobody_left(state_.presence, someone_listed, parts_.clock->now())) return false;
  if (!state_.ending) {
    zk::log::info(kTarget, "nobody is connected any more: the session bar ends");
    // The one wait of a frame, bounded by the farewell's own second.
    auto farewell = asio::co_spawn(parts_.executor, host::control::send_bar_bye(parts_.clock),
                                   asio::use_future);
    farewell.wait();
    state_.ending = true;
  }
  parts_.window->close();
  return true;
}

void SessionBarApp::update(shell::GuiContext& ctx) {
  widgets_.clear();
  std::shared_ptr<const host::HostStatus> status;
  zk::client::annotate::Board board;
  std::uint32_t failures = 0;
  {
    std::lock_guard lock(shared_->mutex);
    status = shared_->status;
    board = shared_->board;
    failures = shared_->failures;
  }
  if (failures >= 10) {
    zk::log::info(kTarget, "the host does not answer: the session bar ends");
    parts_.window->close();
    return;
  }
  if (!status) {
    ctx.request_repaint_after(100ms);
    return;
  }
  const bool someone = !status->sessions.empty();
  const Instant now = parts_.clock->now();
  if (parts_.compositor && (!compositor_read_at_ || now - *compositor_read_at_ >= 5s)) {
    compositor_read_at_ = now;
    const bool running = parts_.compositor();
    if (running != compositor_)
      zk::log::info(kTarget, "a compositing window manager {}", running ? "runs" : "is gone");
    compositor_ = running;
  }
  // Without a compositor the overlays would show nothing of what is drawn here.
  if (!compositor_ && state_.draw.drawing) state_.draw.set_drawing(false);
  if (keys_) {
    for (std::size_t presses = keys_->take_presses(); presses > 0; --presses) {
      if (!someone) continue;
      if (!compositor_) {
        zk::log::info(kTarget,
                      "drawing over this screen is not possible here: no compositing window "
                      "manager (its keys)");
        continue;
      }
      state_.draw.set_drawing(!state_.draw.drawing);
      zk::log::info(kTarget, "drawing {} (its keys)", state_.draw.drawing ? "on" : "off");
    }
  }
  if (end_now(someone)) return;
  const std::size_t unread = unread_lines(*status, state_.chat_open, state_.last_seen_chat);
  const bool questions = !status->control_questions.empty();
  if (questions) state_.unfolded = true;
  const ImGuiIO& io = ImGui::GetIO();
  // Never out from under a drag: a window manager moving the bar holds the pointer, so the bar
  // does not see it over itself meanwhile.
  if (state_.fold_at && parts_.clock->now() >= *state_.fold_at && !questions && !state_.drag) {
    const bool over = state_.bar_rect && ImGui::IsMousePosValid(&io.MousePos) &&
                      contains(*state_.bar_rect, io.MousePos);
    if (!over) {
      state_.unfolded = false;
      state_.fold_at.reset();
    }
  }

  ImGui::SetNextWindowPos(ImVec2(2, 0));
  // Sized by hand, not to the display: the window grows to the bar only after the bar is drawn,
  // and an automatic size would clip it to the display of the frame before.
  ImGui::SetNextWindowSize(ImVec2(16384, 16384));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::Begin("session-bar", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
  if (state_.unfolded) {
    draw_unfolded(ctx, *status, board, unread);
  } else {
    draw_folded(ctx, *status, unread > 0 || questions);
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  if (state_.chat_open) {
    show_chat(ctx, status);
  } else {
    chat_window_ = 0;
  }
  show_draw_overlay(ctx, board);
  if (state_.draw.drawing != drawing_shown_) {
    drawing_shown_ = state_.draw.drawing;
    zk::log::info(kTarget, "drawing over this screen {}", drawing_shown_ ? "on" : "off");
  }

  place_or_follow(ctx);

  if (!state_.capture_excluded && std::getenv(kInCaptureVariable) == nullptr) {
    state_.capture_excluded = parts_.window->exclude_from_capture();
  }
  // X11 windows have no frame of the system's to strip.
  if (!state_.frame_stripped) state_.frame_stripped = true;
  ctx.request_repaint_after(150ms);
}

void SessionBarApp::draw_unfolded(shell::GuiContext& ctx, const host::HostStatus& status,
                                  const zk::client::annotate::Board& board, std::size_t unread) {
  const Tweaks& doc = *tweaks::current();
  const ImGuiIO& io = ImGui::GetIO();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  if (state_.bar_rect) {
    // Under the panel's widgets, which take their own clicks: only presses on the bar's empty
    // parts start a drag.
    ImGui::SetCursorScreenPos(ImVec2(state_.bar_rect->left, state_.bar_rect->top));
    ImGui::InvisibleButton(
        "session-bar-drag",
        ImVec2(std::max(1.0F, state_.bar_rect->width()), std::max(1.0F, state_.bar_rect->height())),
        ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, kDragThreshold) &&
        !state_.drag) {
      const std::array<float, 2> press{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
      if (state_.drag_origin != press) {
        state_.drag_origin = press;
        start_window_drag();
      }
    }
    ImGui::SetCursorScreenPos(origin);
  }
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 12, origin.y + 7));
  ImGui::BeginGroup();
  session_bar_body(ctx, status, *this, board, unread);
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  const ImVec2 lo = origin;
  const ImVec2 hi(std::ceil(content_max.x + 12), std::ceil(content_max.y + 7));
  ImGui::SetCursorScreenPos(hi);
  ImGui::Dummy(ImVec2(0, 0));
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(lo, hi, shell::to_imgui_colour(doc.colors.forest_900), 12.0F,
                    ImDrawFlags_RoundCornersBottom);
  dl->AddRect(lo, hi, shell::to_imgui_colour(doc.colors.mint_500), 12.0F,
              ImDrawFlags_RoundCornersBottom, 1.0F);
  dl->ChannelsMerge();
  state_.bar_rect = Area{lo.x, lo.y, hi.x, hi.y};
}

void SessionBarApp::draw_folded(shell::GuiContext& ctx, const host::HostStatus& status,
                                bool attention) {
  const Tweaks& doc = *tweaks::current();
  const std::string label = folded_label(status);
  const auto fill = attention ? theme::pulse_color(ctx, doc.colors.forest_900, doc.colors.alert)
                              : doc.colors.forest_900;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::PushStyleColor(ImGuiCol_Button, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0F);
  const ImVec2 text = ImGui::CalcTextSize(label.c_str());
  const ImVec2 size(std::max(120.0F, text.x + 2 * ImGui::GetStyle().FramePadding.x),
                    std::max(26.0F, ImGui::GetFrameHeight()));
  // Drawn by hand: the toolkit rounds every corner of a button or none.
  const bool clicked = ImGui::InvisibleButton("session-bar-tab", size);
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(lo, hi, shell::to_imgui_colour(fill), 12.0F, ImDrawFlags_RoundCornersBottom);
  dl->AddRect(lo, hi, shell::to_imgui_colour(doc.colors.mint_500), 12.0F,
              ImDrawFlags_RoundCornersBottom, 1.0F);
  dl->AddText(ImVec2(lo.x + (size.x - text.x) / 2, lo.y + (size.y - text.y) / 2), IM_COL32_WHITE,
              label.c_str());
  const float mid = (lo.y + hi.y) / 2;
  dl->AddCircleFilled(ImVec2(lo.x + 16, mid), 4.0F, shell::to_imgui_colour(doc.colors.mint_500),
                      12);
  const float cx = hi.x - 16;
  const ImVec2 points[3] = {ImVec2(cx - 5, mid - 3), ImVec2(cx, mid + 3), ImVec2(cx + 5, mid - 3)};
  dl->AddPolyline(points, 3, IM_COL32_WHITE, 0, 2.0F);
  record_widget(label);
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, kDragThreshold) &&
      !state_.drag) {
    const std::array<float, 2> press{ImGui::GetIO().MouseClickedPos[0].x,
                                     ImGui::GetIO().MouseClickedPos[0].y};
    if (state_.drag_origin != press) {
      state_.drag_origin = press;
      start_window_drag();
    }
  } else if (clicked && !state_.drag &&
             state_.drag_origin != std::array<float, 2>{ImGui::GetIO().MouseClickedPos[0].x,
                                                        ImGui::GetIO().MouseClickedPos[0].y}) {
    // A press that became a drag is no click on the tab.
    state_.unfolded = true;
    state_.fold_at.reset();
  }
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(4);
  state_.bar_rect = Area{origin.x, origin.y, hi.x, hi.y};
}

Area SessionBarApp::display_rect() const {
  zk::Result<std::vector<zk::media::Rect>> monitors =
      parts_.monitors ? parts_.monitors()
                      : zk::Result<std::vector<zk::media::Rect>>(std::vector<zk::media::Rect>{});
  return primary_display_rect(parts_.window->native_pixels_per_point(), monitors,
                              parts_.window->monitor_size());
}

void SessionBarApp::start_window_drag() {
  parts_.window->start_drag();
  zk::log::debug(kTarget, "session bar: dragged");
  const Instant now = parts_.clock->now();
  state_.drag = WindowDrag{now, std::nullopt, now};
}

void SessionBarApp::place_or_follow(shell::GuiContext& ctx) {
  if (state_.drag) {
    const auto outer = parts_.window->outer_rect();
    std::optional<std::array<float, 2>> pos;
    if (outer) pos = std::array<float, 2>{outer->left, outer->top};
    const bool down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    if (drag_goes_on(*state_.drag, pos, down, parts_.clock->now())) {
      ctx.request_repaint_after(50ms);
      return;
    }
    state_.drag.reset();
    if (outer) {
      state_.dropped_centre_x = dropped_centre(display_rect(), *outer);
      zk::log::debug(kTarget, "session bar: dropped at {} across (its middle)",
                     (outer->left + outer->right) / 2);
      state_.window_size_sent = false;
    }
  }
  if (!state_.bar_rect) return;
  const auto size = window_size_for(
      *state_.bar_rect,
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
  const float dx = size[0] - state_.window_size[0], dy = size[1] - state_.window_size[1];
  if (state_.window_size_sent && std::hypot(dx, dy) < 1.0F) return;
  state_.window_size = size;
  state_.window_size_sent = true;
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0
                        ? ImGui::GetIO().DisplayFramebufferScale.x
                        : 1.0F;
  const Placement placement = place_on(display_rect(), size, state_.dropped_centre_x, ppp);
  parts_.window->set_inner_size(placement.size);
  parts_.window->set_outer_position(placement.position);
}

}  // namespace zorvik::gui::session_bar
