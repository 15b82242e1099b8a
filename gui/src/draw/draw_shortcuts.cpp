#include "zorvik/gui/draw/draw_shortcuts.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace zorvik::gui::draw {

namespace {

using Event = shell::InputEvent;

constexpr int kDigitKeys[10] = {GLFW_KEY_0, GLFW_KEY_1, GLFW_KEY_2, GLFW_KEY_3, GLFW_KEY_4,
                                GLFW_KEY_5, GLFW_KEY_6, GLFW_KEY_7, GLFW_KEY_8, GLFW_KEY_9};

int letter_key(char letter) {
  return GLFW_KEY_A + (letter - 'A');
}

}  // namespace

bool matches(const Event& e, const KeyPattern& p) {
  if (e.kind != Event::Kind::Key || e.key != p.key) return false;
  if (e.action != GLFW_PRESS && e.action != GLFW_REPEAT) return false;
  const bool ctrl = (e.mods & GLFW_MOD_CONTROL) != 0;
  const bool alt = (e.mods & GLFW_MOD_ALT) != 0;
  const bool shift = (e.mods & GLFW_MOD_SHIFT) != 0;
  if (ctrl != p.ctrl) return false;
  if (p.alt && !alt) return false;
  if (p.shift && !shift) return false;
  return true;
}

std::size_t consume(std::vector<Event>& events, const KeyPattern& pattern) {
  const auto before = events.size();
  std::erase_if(events, [&](const Event& e) { return matches(e, pattern); });
  return before - events.size();
}

std::vector<Annotate> draw_shortcuts(std::vector<Event>& events, DrawState& state,
                                     const Board& board, std::string_view author) {
  std::vector<Annotate> ops;
  if (consume(events, {GLFW_KEY_ESCAPE}) > 0 ||
      consume(events, {GLFW_KEY_D, true, true, false}) > 0) {
    state.set_drawing(false);
    return ops;
  }
  if (consume(events, {GLFW_KEY_Z, true, false, true}) > 0 ||
      consume(events, {GLFW_KEY_Y, true}) > 0) {
    if (auto op = state.redo_last()) ops.push_back(std::move(*op));
  }
  if (consume(events, {GLFW_KEY_Z, true}) > 0) {
    if (auto op = state.undo_last(board, author)) ops.push_back(std::move(*op));
  }
  for (std::size_t position = 0; position < kToolOrder.size(); ++position) {
    const DrawTool tool = kToolOrder[position];
    bool hit = false;
    if (const char letter = tool_letter(tool); letter != 0)
      hit = consume(events, {letter_key(letter)}) > 0;
    if (!hit) hit = consume(events, {kDigitKeys[(position + 1) % 10]}) > 0;
    if (hit) state.tool = tool;
  }
  const auto back = static_cast<long>(consume(events, {GLFW_KEY_C, false, false, true}));
  const auto forward = static_cast<long>(consume(events, {GLFW_KEY_C}));
  if (back != forward) {
    // A colour from elsewhere counts as the first.
    const auto at = static_cast<long>(color_index(state.color).value_or(0));
    const long n = static_cast<long>(kDrawColors.size());
    state.color = kDrawColors[static_cast<std::size_t>(((at + forward - back) % n + n) % n)].rgba;
  }
  if (consume(events, {GLFW_KEY_LEFT_BRACKET}) > 0 && state.size != StrokeSize::Thin)
    state.size = static_cast<StrokeSize>(static_cast<std::uint8_t>(state.size) - 1);
  if (consume(events, {GLFW_KEY_RIGHT_BRACKET}) > 0 && state.size != StrokeSize::Thick)
    state.size = static_cast<StrokeSize>(static_cast<std::uint8_t>(state.size) + 1);
  if (consume(events, {GLFW_KEY_S}) > 0) state.smart_shapes = !state.smart_shapes;
  if (consume(events, {GLFW_KEY_DELETE}) > 0) {
    if (auto op = state.clear_mine(board, author)) ops.push_back(std::move(*op));
  }
  return ops;
}

std::vector<Annotate> draw_shortcuts_when_idle(std::vector<Event>& events, DrawState& state,
                                               const Board& board, std::string_view author,
                                               bool keyboard_taken) {
  if (!state.drawing || state.typing || keyboard_taken) return {};
  return draw_shortcuts(events, state, board, author);
}

}  // namespace zorvik::gui::draw
