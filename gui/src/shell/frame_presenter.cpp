#include "frame_presenter.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <string_view>

#include "x11_window_ops.hpp"

// GLFW's X11 display and GLX drawable (glfw3native.h would also want the GLX headers).
extern "C" _XDisplay* glfwGetX11Display(void);
extern "C" unsigned long glfwGetGLXWindow(GLFWwindow* window);
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace zorvik::gui::shell {

namespace {

// Mesa's drivers that draw with the processor.
bool software_renderer() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (renderer == nullptr) return false;
  const std::string_view name(renderer);
  return name.find("llvmpipe") != std::string_view::npos ||
         name.find("softpipe") != std::string_view::npos ||
         name.find("Software Rasterizer") != std::string_view::npos;
}

}  // namespace

FramePresenter::FramePresenter(GLFWwindow* window, bool whole_frames) : window_(window) {
  // The copy of a part of the back buffer to the window leaves the back buffer as it was, so
  // the next frame draws over the last one.
  if (whole_frames || !software_renderer() ||
      glfwExtensionSupported("GLX_MESA_copy_sub_buffer") != GLFW_TRUE ||
      glfwGetGLXWindow(window) == 0)
    return;
  copy_sub_buffer_ = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
}

bool FramePresenter::present(ImDrawData& frame, std::span<const TextureDamage> textures,
                             bool everything, const ImVec4& clear, std::span<const ImVec4> opaque,
                             const std::function<void(int, int)>& before_show) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  if (width != width_ || height != height_) steady_ = 0;
  width_ = width, height_ = height;
  // The driver learns the window's size again only after a swap, and makes a new back buffer
  // for a new size: the two frames after a resize are drawn whole and swapped, and a part is
  // shown only when the size the driver knows is the one the frame was drawn for. Parts are
  // cut on whole pixels of the display, which only a scale of 1 keeps exact.
  const bool unscaled = frame.FramebufferScale.x == 1.0F && frame.FramebufferScale.y == 1.0F;
  const bool in_part = copy_sub_buffer_ != nullptr && steady_ >= 2 && unscaled &&
                       !x11::configure_waiting(glfwGetX11Display(), glfwGetX11Window(window_));
  const std::optional<PixelArea> damage =
      damage_.next(frame, textures, width, height, everything || !in_part);
  if (!damage) return false;
  glViewport(0, 0, width, height);
  glClearColor(clear.x, clear.y, clear.z, clear.w);
  std::vector<PixelArea> covered;
  if (unscaled) {
    for (const ImVec4& o : opaque) {
      covered.push_back(PixelArea{
          static_cast<int>(o.x - frame.DisplayPos.x), static_cast<int>(o.y - frame.DisplayPos.y),
          static_cast<int>(o.z - frame.DisplayPos.x), static_cast<int>(o.w - frame.DisplayPos.y)});
    }
  }
  // Clearing costs a software renderer a pass over every pixel: what an opaque picture covers
  // is left alone.
  const auto clear_around = [&](const PixelArea& area) {
    glEnable(GL_SCISSOR_TEST);
    for (const PixelArea& part : cut_out(area, covered)) {
      glScissor(part.x0, height - part.y1, part.width(), part.height());
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
  };
  if (!in_part || *damage == PixelArea{0, 0, width, height}) {
    clear_around(PixelArea{0, 0, width, height});
    ImGui_ImplOpenGL3_RenderDrawData(&frame);
    if (before_show) before_show(width, height);
    glfwSwapBuffers(window_);
    steady_ = std::min(steady_ + 1, 2);
    return true;
  }
  // OpenGL counts rows from the bottom.
  const int bottom = height - damage->y1;
  clear_around(*damage);
  cut_frame_to(frame, *damage);
  ImGui_ImplOpenGL3_RenderDrawData(&frame);
  if (before_show) before_show(width, height);
  copy_sub_buffer_(glfwGetX11Display(), glfwGetGLXWindow(window_), damage->x0, bottom,
                   damage->width(), damage->height());
  return true;
}

}  // namespace zorvik::gui::shell
