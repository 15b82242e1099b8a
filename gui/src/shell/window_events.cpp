#include "window_events.hpp"

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>

#include <string>

#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui::shell {

namespace {

EventSink* sink_of(GLFWwindow* w) {
  return static_cast<EventSink*>(glfwGetWindowUserPointer(w));
}

void add(GLFWwindow* w, InputEvent event) {
  if (EventSink* sink = sink_of(w)) sink->add_event(event);
}

// A window moved or resized under a still pointer gets no motion, yet the pointer stands
// elsewhere on it now: a click that follows counts there.
void pointer_again(GLFWwindow* w, int, int) {
  if (glfwGetWindowAttrib(w, GLFW_HOVERED) == 0) return;
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  add(w, {.kind = InputEvent::Kind::PointerMoved,
          .x = static_cast<float>(x),
          .y = static_cast<float>(y)});
}

}  // namespace

void install_window_events(GLFWwindow* w, EventSink* target) {
  glfwSetWindowUserPointer(w, target);
  glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int scancode, int action, int mods) {
    add(win, {.kind = InputEvent::Kind::Key,
              .key = key,
              .scancode = scancode,
              .action = action,
              .mods = mods});
  });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
    add(win, {.kind = InputEvent::Kind::Text, .codepoint = c});
  });
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
    add(win, {.kind = InputEvent::Kind::PointerMoved,
              .x = static_cast<float>(x),
              .y = static_cast<float>(y)});
  });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
    if (EventSink* sink = sink_of(win)) {
      if (entered) {
        double x = 0, y = 0;
        glfwGetCursorPos(win, &x, &y);
        sink->add_event({.kind = InputEvent::Kind::PointerMoved,
                         .x = static_cast<float>(x),
                         .y = static_cast<float>(y)});
      } else {
        sink->add_event({.kind = InputEvent::Kind::PointerLeft});
      }
    }
  });
  glfwSetWindowPosCallback(w, pointer_again);
  glfwSetWindowSizeCallback(w, pointer_again);
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
    add(win, {.kind = InputEvent::Kind::Button, .key = button, .action = action, .mods = mods});
  });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
    add(win, {.kind = InputEvent::Kind::Scroll,
              .x = static_cast<float>(dx),
              .y = static_cast<float>(dy)});
  });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
    add(win, {.kind = InputEvent::Kind::Focus, .focused = focused != 0});
  });
  glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
    EventSink* sink = sink_of(win);
    if (!sink || count <= 0 || !paths) return;
    std::vector<std::string> dropped;
    for (int i = 0; i < count; ++i)
      if (paths[i] && paths[i][0] != '\0') dropped.emplace_back(paths[i]);
    if (!dropped.empty()) sink->files_dropped(std::move(dropped));
  });
  glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
    if (EventSink* sink = sink_of(win)) sink->close_asked();
  });
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) {
    if (EventSink* sink = sink_of(win)) sink->changed();
  });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) {
    if (EventSink* sink = sink_of(win)) sink->changed();
  });
}

void forward_to_imgui(GLFWwindow* w, GuiContext& ctx, const InputEvent& event) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ctx.make_current();
  switch (event.kind) {
    case InputEvent::Kind::Key:
      ImGui_ImplGlfw_KeyCallback(w, event.key, event.scancode, event.action, event.mods);
      break;
    case InputEvent::Kind::Text:
      // The toolkit holds 16-bit characters: one beyond them waits as its stand-in for the box
      // that takes it.
      ImGui_ImplGlfw_CharCallback(w, typed_char(ctx.imgui(), event.codepoint));
      break;
    case InputEvent::Kind::PointerMoved:
      ImGui_ImplGlfw_CursorEnterCallback(w, 1);
      break;
    case InputEvent::Kind::PointerLeft:
      ImGui_ImplGlfw_CursorEnterCallback(w, 0);
      break;
    case InputEvent::Kind::Button:
      ImGui_ImplGlfw_MouseButtonCallback(w, event.key, event.action, event.mods);
      break;
    case InputEvent::Kind::Scroll:
      ImGui_ImplGlfw_ScrollCallback(w, event.x, event.y);
      break;
    case InputEvent::Kind::Focus:
      ImGui_ImplGlfw_WindowFocusCallback(w, event.focused ? 1 : 0);
      break;
  }
  if (previous) ImGui::SetCurrentContext(previous);
}

namespace {

// The backend's own clipboard functions, the same for every window.
const char* (*g_get_clipboard)(void*) = nullptr;
void (*g_set_clipboard)(void*, const char*) = nullptr;

const char* get_toolkit_clipboard(void* user) {
  const char* text = g_get_clipboard ? g_get_clipboard(user) : nullptr;
  if (!text) return nullptr;
  // Valid until the next paste, as the backend's own text is.
  static std::string held;
  held = toolkit_text(text);
  return held.c_str();
}

void set_toolkit_clipboard(void* user, const char* text) {
  if (g_set_clipboard) g_set_clipboard(user, real_text(text ? text : "").c_str());
}

}  // namespace

void use_toolkit_clipboard() {
  ImGuiIO& io = ImGui::GetIO();
  if (io.GetClipboardTextFn != get_toolkit_clipboard) {
    g_get_clipboard = io.GetClipboardTextFn;
    io.GetClipboardTextFn = get_toolkit_clipboard;
  }
  if (io.SetClipboardTextFn != set_toolkit_clipboard) {
    g_set_clipboard = io.SetClipboardTextFn;
    io.SetClipboardTextFn = set_toolkit_clipboard;
  }
}

}  // namespace zorvik::gui::shell
