#include <vector>

#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/viewer/terminal_events.hpp"

namespace zorvik::gui::viewer {

TerminalView& SessionWindow::open_terminal() {
  if (!terminal_) {
    terminal_.emplace();
    // Each new shell starts at this size, whatever the last one was set to.
    terminal_->font_size = 16.0F;
  }
  return *terminal_;
}

void SessionWindow::terminal_panel(shell::GuiContext& ctx, const Rect& area) {
  shell::WindowFrame* frame = ctx.window();
  const std::vector<shell::InputEvent> no_events;
  const std::vector<TerminalEvent> events =
      terminal_events(frame ? frame->events() : no_events, terminal_mods_);
  const TerminalArea where{ImVec2(area.min_x, area.min_y), ImVec2(area.width(), area.height())};
  // Typing needs control; the terminal's size follows the window whatever the access.
  TerminalFrame out = terminal_->ui(ctx, where, input_allowed(),
                                    TerminalUiInput{events, frame && frame->focused()});
  send_terminal_frame(std::move(out),
                      [this](zk::proto::ControllerToHost message) { send(std::move(message)); });
}

}  // namespace zorvik::gui::viewer
