#include "zorvik/gui/viewer/terminal_events.hpp"

#include <GLFW/glfw3.h>

#include <string>

#include "zk/base/utf8.hpp"

namespace zorvik::gui::viewer {

namespace {

using Event = shell::InputEvent;

TerminalModifiers modifiers_of(int mods) {
  return {.shift = (mods & GLFW_MOD_SHIFT) != 0,
          .alt = (mods & GLFW_MOD_ALT) != 0,
          .ctrl = (mods & GLFW_MOD_CONTROL) != 0};
}

// A modifier key's own event reports the state before it; the state after it is what counts for
// the characters that follow.
void apply_modifier_key(const Event& e, TerminalModifiers& mods) {
  const bool down = e.action != GLFW_RELEASE;
  switch (e.key) {
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT:
      mods.shift = down;
      break;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT:
      mods.alt = down;
      break;
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL:
      mods.ctrl = down;
      break;
    default:
      break;
  }
}

bool is_character(std::uint32_t c) {
  return c >= 0x20 && c != 0x7F && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

std::vector<TerminalEvent> terminal_events(std::span<const Event> events, TerminalModifiers& held) {
  std::vector<TerminalEvent> out;
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Kind::Key:
        held = modifiers_of(e.mods);
        apply_modifier_key(e, held);
        out.push_back(terminal_event::Key{e.key, e.action != GLFW_RELEASE, modifiers_of(e.mods)});
        break;
      case Event::Kind::Text: {
        if (!is_character(e.codepoint)) break;
        std::string text;
        zk::base::append_utf8(text, static_cast<char32_t>(e.codepoint));
        out.push_back(terminal_event::Text{std::move(text), held});
        break;
      }
      case Event::Kind::Scroll:
        if (e.y != 0.0F) out.push_back(terminal_event::Wheel{e.y});
        break;
      case Event::Kind::Focus:
        if (!e.focused) held = {};
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace zorvik::gui::viewer
