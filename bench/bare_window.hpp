// The window of the bare loops the program's windows are measured against: GLFW with an
// OpenGL 3.3 core context and ImGui on it, as the program's own windows have.
#pragma once

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

namespace zk::bench {

class BareWindow {
 public:
  // A window of X11 class `wm_class`; `glfw()` is null when none could be made.
  BareWindow(const char* wm_class, int width, int height, int swap_interval) {
    if (glfwInit() != GLFW_TRUE) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, wm_class);
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, wm_class);
    window_ = glfwCreateWindow(width, height, "bare loop", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(swap_interval);
    ImGui::CreateContext();
    // Nothing of a bare window is kept between runs, as the program's windows keep nothing.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~BareWindow() {
    if (window_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
      glfwDestroyWindow(window_);
    }
    glfwTerminate();
  }
  BareWindow(const BareWindow&) = delete;
  BareWindow& operator=(const BareWindow&) = delete;

  GLFWwindow* glfw() const { return window_; }

 private:
  GLFWwindow* window_ = nullptr;
};

}  // namespace zk::bench
