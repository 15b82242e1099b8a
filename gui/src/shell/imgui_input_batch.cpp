#include "zorvik/gui/shell/imgui_input_batch.hpp"

#include <GLFW/glfw3.h>

#include <set>
#include <utility>

namespace zorvik::gui::shell {

std::size_t imgui_input_batch(std::span<const InputEvent> waiting) {
  std::set<std::pair<bool, int>> changed;
  std::size_t taken = 0;
  for (; taken < waiting.size(); ++taken) {
    const InputEvent& e = waiting[taken];
    const bool key = e.kind == InputEvent::Kind::Key;
    if (!key && e.kind != InputEvent::Kind::Button) continue;
    if (e.action != GLFW_PRESS && e.action != GLFW_RELEASE) continue;
    if (!changed.emplace(key, e.key).second && taken > 0) break;
  }
  return taken;
}

}  // namespace zorvik::gui::shell
