// The bare loop the support window's idle CPU is measured against: one GLFW window with an ImGui
// frame, drawn only when an event arrives.
#include <GL/gl.h>

#include "bare_window.hpp"

int main() {
  zk::bench::BareWindow bare("zorvik-bench-baseline", 880, 580, 1);
  GLFWwindow* window = bare.glfw();
  if (!window) return 1;
  while (!glfwWindowShouldClose(window)) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("bare loop");
    ImGui::TextUnformatted("waiting for events");
    ImGui::End();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    glfwWaitEvents();
  }
  return 0;
}
