#include "zorvik/gui/shell/imgui_input_batch.hpp"

#include <GLFW/glfw3.h>

#include <set>
#include <utility>

namespace zorvik::gui::shell {

std::size_t imgui_input_batch(std::span<const InputEvent> waiting) {
  std::set<std::pair<bool, int>> changed;
  bool typed = false;
  std::size_t taken = 0;
  for (; taken < waiting.size(); ++taken) {
    const InputEvent& e = waiting[taken];
    const bool key = e.kind == InputEvent::Kind::Key;
    if (key || e.kind == InputEvent::Kind::Text) typed = true;
    if (!key && e.kind != InputEvent::Kind::Button) continue;
    if (e.action != GLFW_PRESS && e.action != GLFW_RELEASE) continue;
    const bool press = !key && e.action == GLFW_PRESS;
    // A field that a click leaves takes nothing typed in the frame of the click: the typing
    // goes a frame before it.
    if (press && typed && taken > 0) break;
    if (!changed.emplace(key, e.key).second && taken > 0) break;
    // A button's change is the last of its frame: a press may move the focus to another field,
    // and what comes after it belongs where it lands, which the toolkit knows only in the next
    // frame; a release counts where it happened, not wherever the pointer goes next.
    if (!key) return taken + 1;
  }
  return taken;
}

}  // namespace zorvik::gui::shell
