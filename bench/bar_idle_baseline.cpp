// The bare loop the session bar's idle CPU is measured against: one small transparent,
// undecorated GLFW window with a row of ImGui widgets, redrawn every 150 ms whatever happens,
// as the bar redraws while it waits.
#include <GL/gl.h>

#include "bare_window.hpp"

int main() {
  glfwInit();
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
  zk::bench::BareWindow bare("zorvik-bench-bar-baseline", 480, 40, 1);
  GLFWwindow* window = bare.glfw();
  if (!window) return 1;
  while (!glfwWindowShouldClose(window)) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(2, 0));
    ImGui::SetNextWindowSize(ImVec2(476, 38));
    ImGui::Begin("bare bar", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::TextUnformatted("Zorvik");
    ImGui::SameLine();
    ImGui::TextUnformatted("Ann Example watches");
    ImGui::SameLine();
    ImGui::Button("Give control");
    ImGui::SameLine();
    ImGui::Button("Disconnect");
    ImGui::SameLine();
    ImGui::Button("Chat");
    ImGui::End();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    glfwWaitEventsTimeout(0.150);
  }
  return 0;
}
