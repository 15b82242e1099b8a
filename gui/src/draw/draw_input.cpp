#include "zorvik/gui/draw/draw_input.hpp"

#include <sys/random.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zk/base/unicode_space.hpp"
#include "zk/client/annotate/shapes.hpp"

namespace zorvik::gui::draw {

namespace {

using namespace std::chrono_literals;

// The eraser's reach, in picture heights.
constexpr float kEraserRadius = 0.012F;
// How far (both axes summed) the pointer must move before a pen stroke takes another point.
constexpr float kPenStep = 0.0015F;
// A stroke under way is passed on at most this often.
constexpr auto kLiveUpdate = 50ms;

Mark new_mark(const DrawState& state, const DrawTarget& target, const DrawSeams& seams, PointF at) {
  Mark mark;
  mark.id = seams.new_id();
  mark.author = std::string(target.author);
  mark.tool = mark_tool(state.tool).value_or(MarkTool::Pen);
  mark.color = state.color;
  mark.width = stroke_width(state.tool, state.size);
  mark.display = target.display;
  mark.points = {at};
  return mark;
}

void extend_stroke(Mark& stroke, PointF start, PointF p, DrawTool tool) {
  switch (tool) {
    case DrawTool::Triangle:
      stroke.points = {{start.first, p.second}, {(start.first + p.first) / 2.0F, start.second}, p};
      break;
    case DrawTool::Pen:
    case DrawTool::Highlighter: {
      // A board refuses a mark of more points, and then both boards would lose the stroke:
      // it stops growing there instead.
      if (stroke.points.size() >= Board::kMaxPoints) break;
      if (stroke.points.empty() || std::fabs(p.first - stroke.points.back().first) +
                                           std::fabs(p.second - stroke.points.back().second) >
                                       kPenStep) {
        stroke.points.push_back(p);
      }
      break;
    }
    default:
      stroke.points = {start, p};
      break;
  }
}

}  // namespace

std::uint64_t random_mark_id() {
  std::uint8_t bytes[8] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::uint64_t id = 0;
  std::memcpy(&id, bytes, sizeof id);
  return id;
}

DrawSeams default_draw_seams() {
  return {random_mark_id, [] { return std::chrono::steady_clock::now(); }};
}

PointF picture_fraction(const PictureRect& r, std::array<float, 2> at) {
  const float w = r.width(), h = r.height();
  const float x = w > 0.0F ? (at[0] - r.min_x) / w : 0.0F;
  const float y = h > 0.0F ? (at[1] - r.min_y) / h : 0.0F;
  return {std::clamp(std::isfinite(x) ? x : 0.0F, 0.0F, 1.0F),
          std::clamp(std::isfinite(y) ? y : 0.0F, 0.0F, 1.0F)};
}

DrawCursor draw_pointer_input(const PointerResponse& response, const DrawTarget& target,
                              DrawState& state, const Board& board, const DrawSeams& seams,
                              std::vector<Annotate>& ops) {
  const DrawTool tool = state.tool;
  const bool text_tool = tool == DrawTool::Text || tool == DrawTool::Sticky;
  if (text_tool) {
    if (response.clicked && response.pointer) {
      state.typing = Typing{
          new_mark(state, target, seams, picture_fraction(target.rect, *response.pointer)), {}};
    }
    return DrawCursor::IBeam;
  }
  if (tool == DrawTool::Eraser) {
    if ((response.clicked || response.dragged) && response.pointer) {
      std::vector<std::uint64_t> ids =
          board.marks_hit(target.display, picture_fraction(target.rect, *response.pointer),
                          kEraserRadius, target.aspect);
      if (!target.rights.erase_others) {
        // The host keeps others' marks whatever is asked, so they stay here too.
        std::erase_if(ids, [&](std::uint64_t id) {
          return std::none_of(board.marks.begin(), board.marks.end(), [&](const Mark& m) {
            return m.id == id && m.author == target.author;
          });
        });
      }
      if (!ids.empty()) ops.emplace_back(zk::proto::Erase{std::move(ids)});
    }
    return DrawCursor::Crosshair;
  }
  if (response.drag_started) {
    const auto start = response.pressed_at ? response.pressed_at : response.pointer;
    if (start) {
      const PointF at = picture_fraction(target.rect, *start);
      state.stroke = new_mark(state, target, seams, at);
      state.stroke_start = at;
    }
  }
  if (response.dragged && state.stroke && response.pointer) {
    extend_stroke(*state.stroke, state.stroke_start,
                  picture_fraction(target.rect, *response.pointer), tool);
    const Instant now = seams.now();
    if (now - state.last_stroke_sent > kLiveUpdate) {
      state.last_stroke_sent = now;
      ops.emplace_back(*state.stroke);
    }
  }
  if (response.drag_stopped && state.stroke) {
    Mark mark = std::move(*state.stroke);
    state.stroke.reset();
    bool keep = true;
    if (mark.tool == MarkTool::Pen && state.smart_shapes) {
      if (auto shape = zk::client::annotate::recognize_shape(mark.points, target.aspect)) {
        mark.tool = shape->tool;
        mark.points = std::move(shape->points);
      }
    } else if (mark.tool != MarkTool::Pen && mark.tool != MarkTool::Highlighter &&
               mark.points.size() < 2) {
      keep = false;
    }
    if (keep) {
      ops.emplace_back(std::move(mark));
      state.redo_stack.clear();
    }
  }
  return DrawCursor::Crosshair;
}

PointerResponse item_response(DragTracker& tracker, bool item_clicked) {
  const ImGuiIO& io = ImGui::GetIO();
  PointerResponse r;
  const bool dragging_now = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  r.drag_started = dragging_now && !tracker.dragging;
  r.dragged = dragging_now;
  r.drag_stopped = tracker.dragging && !dragging_now;
  r.clicked = item_clicked && !tracker.dragging && !dragging_now;
  tracker.dragging = dragging_now;
  if (ImGui::IsMousePosValid(&io.MousePos)) r.pointer = std::array{io.MousePos.x, io.MousePos.y};
  if (ImGui::IsMousePosValid(&io.MouseClickedPos[0]))
    r.pressed_at = std::array{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  return r;
}

std::vector<Annotate> draw_input(const PointerResponse& response, const DrawTarget& target,
                                 DrawState& state, const Board& board, const DrawSeams& seams,
                                 std::span<const shell::InputEvent> events) {
  std::vector<Annotate> ops;
  const DrawCursor cursor = draw_pointer_input(response, target, state, board, seams, ops);
  // The toolkit has no crosshair; the arrow stands in for it.
  ImGui::SetMouseCursor(cursor == DrawCursor::IBeam ? ImGuiMouseCursor_TextInput
                                                    : ImGuiMouseCursor_Arrow);
  if (!state.typing) return ops;
  Typing& typing = *state.typing;
  const PointF first = typing.mark.points.empty() ? PointF{0, 0} : typing.mark.points.front();
  TextBoxSettings settings;
  settings.anchor = {target.rect.min_x + first.first * target.rect.width(),
                     target.rect.min_y + first.second * target.rect.height()};
  settings.picture = target.rect;
  settings.sticky = typing.mark.tool == MarkTool::Sticky;
  settings.colour = typing.mark.color;
  settings.id = "draw-typing" + std::to_string(typing.mark.id);
  settings.font_size = text_box_font_size(typing.mark, target.rect);
  switch (draw_text_box(typing.text, settings, events)) {
    case TextBoxOutcome::Cancel:
      state.typing.reset();
      break;
    case TextBoxOutcome::Commit: {
      Typing done = std::move(*state.typing);
      state.typing.reset();
      done.mark.text = std::string(zk::base::trim_unicode_space(done.text));
      if (!done.mark.text.empty()) {
        ops.emplace_back(std::move(done.mark));
        state.redo_stack.clear();
      }
      break;
    }
    case TextBoxOutcome::Typing:
      break;
  }
  return ops;
}

}  // namespace zorvik::gui::draw
