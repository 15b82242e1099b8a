// The bare loop a session window's presenting is measured against: one GLFW window showing a
// 1920 x 1080 picture, a new one 60 times a second, each by glTexSubImage2D and one textured quad.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>

#include "bare_window.hpp"
#include "bench_picture.hpp"

int main() {
  using zk::bench::kPictureHeight, zk::bench::kPictureWidth;
  // Swaps do not wait for the display, as in the program's windows.
  zk::bench::BareWindow bare("zorvik-bench-present", 1280, 800, 0);
  GLFWwindow* window = bare.glfw();
  if (!window) return 1;
  const std::array pictures{zk::bench::bench_picture(0x40), zk::bench::bench_picture(0xC0)};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPictureWidth, kPictureHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, pictures[0].data());
  auto next = std::chrono::steady_clock::now();
  for (std::uint64_t frame = 0; !glfwWindowShouldClose(window); ++frame) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPictureWidth, kPictureHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, pictures[frame % 2].data());
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    // The quad: the picture fitted into the window.
    const float scale = std::min(width / float(kPictureWidth), height / float(kPictureHeight));
    const float w = kPictureWidth * scale, h = kPictureHeight * scale;
    const ImVec2 at((width - w) / 2.0F, (height - h) / 2.0F);
    ImGui::GetBackgroundDrawList()->AddImage(reinterpret_cast<ImTextureID>(std::uintptr_t{texture}),
                                             at, ImVec2(at.x + w, at.y + h));
    ImGui::Render();
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    next += std::chrono::microseconds(16667);
    const double left =
        std::chrono::duration<double>(next - std::chrono::steady_clock::now()).count();
    if (left > 0) {
      glfwWaitEventsTimeout(left);
    } else {
      glfwPollEvents();
    }
  }
  glDeleteTextures(1, &texture);
  return 0;
}
