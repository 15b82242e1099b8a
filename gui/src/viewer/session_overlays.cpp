#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
using Kind = ConnectionState::Kind;

}  // namespace

void SessionWindow::overlays(shell::GuiContext& ctx, bool focused, bool popup) {
  handover_window();
  pointer_lock_step(ctx, focused, popup);
  pointer_visibility_step(focused, popup);
}

void SessionWindow::handover_window() {
  if (handover_questions_.empty()) return;
  const HandoverQuestion& question = handover_questions_.front();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(viewport->Pos.x + viewport->Size.x / 2.0F, viewport->Pos.y + viewport->Size.y / 2.0F),
      ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  // One window per question: a later question never inherits the last one's state.
  const std::string title = fmt::format("{}###control-question-{}-{}",
                                        tweaks::text("Hand over control?"), number_, question.id);
  std::optional<bool> answer;
  // It comes when the other side asks, not when this person does: taking the focus as it
  // appears would drop whatever button is held at that moment. It shows on top all the same.
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  // The asker's name goes where the text has "{}"; a replaced text without one is shown as it is.
  std::string asks = tweaks::text("{} asks to control this computer.");
  if (const auto at = asks.find("{}"); at != std::string::npos) asks.replace(at, 2, question.asker);
  ImGui::TextUnformatted(widgets::display_text(asks).c_str());
  ImGui::TextUnformatted(
      tweaks::text("If you allow it, you keep watching and can ask for control again.").c_str());
  ImGui::Spacing();
  if (ImGui::Button(tweaks::text("Hand over control").c_str())) answer = true;
  ImGui::SameLine();
  if (ImGui::Button(tweaks::text("Keep control").c_str())) answer = false;
  ImGui::End();
  if (answer) answer_handover(*answer);
}

void SessionWindow::answer_handover(bool hand_over) {
  if (handover_questions_.empty()) return;
  const std::uint32_t id = handover_questions_.front().id;
  handover_questions_.erase(handover_questions_.begin());
  zk::log::info(kTarget, "session window {}: question {} answered: {}", number_, id,
                hand_over ? "hand over control" : "keep control");
  port().answer_question(id, hand_over);
}

void SessionWindow::pointer_lock_step(shell::GuiContext& ctx, bool focused, bool popup) {
  const bool wanted = relative_mouse_ && focused && lock_wanted_ &&
                      state_.kind == Kind::Connected && input_allowed() && picture_rect_ && !popup;
  if (wanted != pointer_locked_) {
    zk::log::info(kTarget, "session window {}: pointer {}", number_,
                  wanted ? "locked (relative mouse)" : "free");
    pointer_locked_ = wanted;
    motion_remainder_ = {0, 0};
    if (shell::WindowFrame* frame = ctx.window()) frame->set_pointer_locked(wanted);
  }
  if (!pointer_locked_ || !picture_rect_) return;
  // The pointer is kept at the picture's centre; what it moves from there is the motion sent.
  const std::array<float, 2> centre{(picture_rect_->min_x + picture_rect_->max_x) / 2.0F,
                                    (picture_rect_->min_y + picture_rect_->max_y) / 2.0F};
  if (!pointer_at_ ||
      std::hypot((*pointer_at_)[0] - centre[0], (*pointer_at_)[1] - centre[1]) > 1.0F) {
    if (shell::WindowFrame* frame = ctx.window()) frame->move_pointer(centre[0], centre[1]);
    pointer_at_ = centre;
  }
}

void SessionWindow::send_locked_motion(float dx, float dy) {
  motion_remainder_[0] += dx;
  motion_remainder_[1] += dy;
  std::array<std::int32_t, 2> whole{};
  for (std::size_t i = 0; i < 2; ++i) {
    float& left = motion_remainder_[i];
    // Not a number: nothing to send, and nothing kept.
    if (std::isnan(left)) left = 0;
    const float step = std::trunc(left);
    left -= step;
    if (!std::isfinite(left)) left = 0;
    constexpr float kMax = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    whole[i] = step >= kMax    ? std::numeric_limits<std::int32_t>::max()
               : step <= -kMax ? -std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(step);
  }
  if (whole[0] == 0 && whole[1] == 0) return;
  port().pointer_by(whole[0], whole[1]);
}

void SessionWindow::unlock_pointer(shell::GuiContext& ctx) {
  if (!pointer_locked_) return;
  zk::log::info(kTarget, "session window {}: pointer free", number_);
  pointer_locked_ = false;
  lock_wanted_ = false;
  motion_remainder_ = {0, 0};
  if (shell::WindowFrame* frame = ctx.window()) frame->set_pointer_locked(false);
}

void SessionWindow::pointer_visibility_step(bool focused, bool popup) {
  bool hidden = pointer_locked_;
  if (picture_rect_ && pointer_at_) {
    const Rect& r = *picture_rect_;
    const auto [x, y] = *pointer_at_;
    const bool within = x >= r.min_x && x < r.max_x && y >= r.min_y;
    const bool asked = focused && hide_pointer_ && y < r.max_y && state_.kind == Kind::Connected &&
                       input_allowed() && !popup;
    hidden = within && (pointer_locked_ || asked);
  }
  cursor_hidden_ = hidden;
  // The toolkit sets the pointer's look every frame, so it is hidden every frame it should be.
  if (cursor_hidden_) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
}

}  // namespace zorvik::gui::viewer
