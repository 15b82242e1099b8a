// The session window's drawing: the chord and the keys, pointer input over the picture, the
// board painted over it, the palette, and what goes to the host.
#include <imgui.h>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/draw/draw_shortcuts.hpp"
#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
// The author of this side's marks; the host names them by the session.
constexpr std::string_view kAuthor = "You";
using namespace std::chrono_literals;

draw::PictureRect picture_rect_of(const Rect& r) {
  return {r.min_x, r.min_y, r.max_x, r.max_y};
}

// Whether the board refused `op` for want of room: a mark not on it yet when it holds its most
// marks, or one whose points take it past its total.
bool board_full_for(const zk::client::annotate::Board& board, const zk::proto::Annotate& op) {
  using zk::client::annotate::Board;
  const auto* mark = std::get_if<zk::proto::Mark>(&op);
  if (mark == nullptr) return false;
  bool present = false;
  std::size_t points = mark->points.size();
  for (const auto& m : board.marks) {
    if (m.id == mark->id) {
      present = true;
    } else {
      points += m.points.size();
    }
  }
  return (!present && board.marks.size() >= Board::kMaxMarks) || points > Board::kMaxTotalPoints;
}

}  // namespace

draw::DrawRights SessionWindow::draw_rights() const {
  // The host clears only for the session that controls.
  return {false, may_control(access_level_)};
}

void SessionWindow::toggle_drawing() {
  const std::uint16_t protocol = port().peer_protocol();
  if (protocol < kDrawingProtocol) {
    add_notice(tweaks::text(
                   "The remote computer's Zorvik is too old for drawing: it needs 0.40 or later."),
               5s);
    return;
  }
  const bool on = !draw_.drawing;
  draw_.set_drawing(on);
  zk::log::info(kTarget, "session window {}: drawing {}", number_, on ? "on" : "off");
  if (on) {
    add_notice(fill_placeholders(tweaks::text("Drawing. Stop with Escape, {}, or the palette's ✕."),
                                 draw::kViewerDrawKeys),
               4s);
  }
}

void SessionWindow::take_drawing_keys(std::vector<shell::InputEvent>& events) {
  if (!open_) return;
  send_annotations(draw::draw_shortcuts_when_idle(events, draw_, board_, kAuthor, keyboard_taken_));
}

void SessionWindow::send_annotations(const std::vector<zk::proto::Annotate>& operations) {
  for (const auto& op : operations) {
    if (auto applied = board_.apply(op); !applied) {
      // The host's board refuses it as this one did; sent, the two would only differ.
      zk::log::debug(kTarget, "session window {}: drawing not sent: {}", number_,
                     applied.error().chained_text());
      if (board_full_for(board_, op)) {
        const std::string text =
            tweaks::text("The drawing board is full: erase or clear some drawings first.");
        std::erase_if(notices_, [&](const TimedNotice& n) { return n.text == text; });
        add_notice(text, 5s);
      }
      continue;
    }
    port().drawing(op);
  }
}

void SessionWindow::drawing_on_picture(shell::GuiContext& ctx, const Rect& area,
                                       const Rect& visible, const Rect& full, bool clicked) {
  const draw::PictureRect picture = picture_rect_of(full);
  if (draw_.drawing) {
    const draw::PointerResponse response = draw::item_response(picture_drag_, clicked);
    const float aspect = static_cast<float>(shown_size_[0]) /
                         static_cast<float>(std::max<std::uint32_t>(shown_size_[1], 1));
    const draw::DrawTarget target{picture, shown_display_, aspect, kAuthor, draw_rights()};
    static const std::vector<shell::InputEvent> kNoEvents;
    const shell::WindowFrame* frame = ctx.window();
    send_annotations(draw::draw_input(response, target, draw_, board_, draw_seams,
                                      frame ? frame->events() : kNoEvents));
  } else {
    picture_drag_ = {};
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y), true);
  mark_cache_.paint(ctx, list, {picture, shown_display_, nullptr}, board_.marks, clock());
  list->PopClipRect();
  if (draw_.drawing) {
    send_annotations(
        draw::floating_draw_palette(ctx, fmt::format("draw-palette{}", number_),
                                    ImVec2(visible.min_x + 12.0F, visible.min_y + 12.0F), draw_,
                                    board_, kAuthor, draw_rights()));
  }
}

}  // namespace zorvik::gui::viewer
