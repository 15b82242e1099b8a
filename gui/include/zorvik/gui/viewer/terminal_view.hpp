// The remote terminal widget of a session window: each frame it fits the model to the space it
// is given, turns typing, pasting and the wheel into the bytes the remote shell expects, and
// paints the model's cells and cursor in the terminal's colour scheme.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/host_to_controller.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/viewer/terminal_fit.hpp"
#include "zorvik/gui/viewer/terminal_keys.hpp"
#include "zorvik/gui/viewer/terminal_model.hpp"

namespace zorvik::gui::viewer {

// The window's input events of one frame that the terminal reads, in order.
namespace terminal_event {
struct Copy {};
struct Cut {};
struct Paste {
  std::string text;
};
struct Text {
  std::string text;
  TerminalModifiers mods;
};
// Presses and repeats; releases send nothing.
struct Key {
  int glfw_key = 0;
  bool pressed = true;
  TerminalModifiers mods;
};
// The wheel's vertical turn, read only with the pointer over the terminal.
struct Wheel {
  float delta_y = 0.0F;
};
}  // namespace terminal_event
using TerminalEvent =
    std::variant<terminal_event::Copy, terminal_event::Cut, terminal_event::Paste,
                 terminal_event::Text, terminal_event::Key, terminal_event::Wheel>;

struct TerminalArea {
  ImVec2 min;
  ImVec2 size;
};

struct TerminalUiInput {
  std::span<const TerminalEvent> events;
  // The window has the system's focus.
  bool window_focused = false;
};

// What a frame gives the remote shell: a new size (sent first) and bytes.
struct TerminalFrame {
  std::vector<std::uint8_t> bytes;
  std::optional<TerminalSize> resize;
  friend bool operator==(const TerminalFrame&, const TerminalFrame&) = default;
};

class TerminalView {
 public:
  TerminalModel model;
  // None while the remote shell runs.
  std::optional<zk::proto::to_controller::TerminalEnded> shell_end;
  float font_size = 14.0F;
  // Asks once that the terminal take the keyboard focus.
  bool focus_request = false;

  // One frame in ImGui's current window. `may_send`: the remote side's protocol is known and
  // the window is not view-only; without it nothing is read, neither typing nor the wheel.
  TerminalFrame ui(shell::GuiContext& ctx, const TerminalArea& area, bool may_send,
                   const TerminalUiInput& input);

  bool has_focus() const { return focused_; }

 private:
  bool focused_ = false;
};

// The session's messages for a frame, in the order they must go: the resize, then the bytes.
using TerminalMessageSink = std::function<void(zk::proto::ControllerToHost)>;
void send_terminal_frame(TerminalFrame frame, const TerminalMessageSink& sink);

}  // namespace zorvik::gui::viewer
