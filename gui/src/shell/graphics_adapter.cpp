#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <string>

#include "zorvik/gui/shell/graphics_adapter.hpp"

// GLFW's X11 handle (glfw3native.h would also want the RandR headers).
extern "C" Display* glfwGetX11Display(void);

namespace zorvik::gui::shell {

std::string_view backend_name(Backend backend) {
  switch (backend) {
    case Backend::Empty:
      return "Empty";
    case Backend::Vulkan:
      return "Vulkan";
    case Backend::Metal:
      return "Metal";
    case Backend::Dx12:
      return "Dx12";
    case Backend::Gl:
      return "Gl";
    case Backend::BrowserWebGpu:
      return "BrowserWebGpu";
  }
  return "Empty";
}

bool see_through(const Adapter& adapter, const std::optional<Surface>& surface) {
  if (!surface) return false;
  const auto modes = (*surface)(adapter);
  if (!modes) return false;
  return std::any_of(modes->begin(), modes->end(),
                     [](AlphaMode m) { return m != AlphaMode::Auto && m != AlphaMode::Opaque; });
}

std::vector<Adapter> graphics_adapters(GLFWwindow* window) {
  if (!window) return {};
  GLFWwindow* previous = glfwGetCurrentContext();
  glfwMakeContextCurrent(window);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::vector<Adapter> adapters{{Backend::Gl, renderer ? renderer : "OpenGL"}};
  glfwMakeContextCurrent(previous);
  return adapters;
}

Surface window_surface(GLFWwindow* window) {
  return [window](const Adapter& adapter) -> std::optional<std::vector<AlphaMode>> {
    if (!window || adapter.backend != Backend::Gl) return std::nullopt;
    bool compositor = false;
    if (Display* display = glfwGetX11Display()) {
      const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
      const Atom atom = XInternAtom(display, selection.c_str(), False);
      compositor = XGetSelectionOwner(display, atom) != None;
    }
    if (compositor && glfwGetWindowAttrib(window, GLFW_TRANSPARENT_FRAMEBUFFER) == GLFW_TRUE)
      return std::vector<AlphaMode>{AlphaMode::PreMultiplied, AlphaMode::Opaque};
    return std::vector<AlphaMode>{AlphaMode::Opaque};
  };
}

}  // namespace zorvik::gui::shell
