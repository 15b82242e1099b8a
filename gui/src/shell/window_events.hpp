// The loop's own GLFW callbacks. The ImGui back end keeps its state in the current ImGui
// context, so its callbacks would hand one window's input to whichever context is current:
// these find the window through its user pointer and make its context current first.
#pragma once

#include <string>
#include <vector>

#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/shell/native_window.hpp"

struct GLFWwindow;

namespace zorvik::gui::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Input in arrival order; the sink hands it on to ImGui unless it takes it out.
  virtual void add_event(const InputEvent& event) = 0;
  // Files were dropped on the window.
  virtual void files_dropped(std::vector<std::string> paths) = 0;
  // The window system asked to close the window.
  virtual void close_asked() = 0;
  // Something else the next frame must show (exposure, a new size).
  virtual void changed() = 0;
};

void install_window_events(GLFWwindow* window, EventSink* sink);

// The event into the window's ImGui context (made current), as the back end takes it.
void forward_to_imgui(GLFWwindow* window, GuiContext& ctx, const InputEvent& event);

// The current ImGui context's clipboard in the toolkit's form: what is pasted has its characters
// beyond U+FFFF as stand-ins, what is copied has them back. After the backend installed its own.
void use_toolkit_clipboard();

}  // namespace zorvik::gui::shell
