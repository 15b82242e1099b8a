#include "zorvik/gui/shell/native_window.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"

namespace zorvik::gui::shell {

namespace {

constexpr std::string_view kTarget = "zk_gui::shell";

// GLFW reports errors through one callback on the main thread; the last one explains a failure.
std::string g_last_glfw_error;

void remember_glfw_error(int /*code*/, const char* description) {
  g_last_glfw_error = description ? description : "unknown error";
}

class GlfwLibrary {
 public:
  GlfwLibrary() {
    g_last_glfw_error.clear();
    glfwSetErrorCallback(remember_glfw_error);
    ok_ = glfwInit() == GLFW_TRUE;
  }
  ~GlfwLibrary() {
    if (ok_) glfwTerminate();
  }
  GlfwLibrary(const GlfwLibrary&) = delete;
  GlfwLibrary& operator=(const GlfwLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct WindowDeleter {
  void operator()(GLFWwindow* w) const { glfwDestroyWindow(w); }
};

class GlTextures final : public TextureBackend {
 public:
  ImTextureID upload(const zk::media::RgbaPicture& picture, bool linear) override {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(picture.width),
                 static_cast<GLsizei>(picture.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.pixels.data());
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id));
  }
  void release(ImTextureID texture) override {
    const auto id = static_cast<GLuint>(reinterpret_cast<std::intptr_t>(texture));
    glDeleteTextures(1, &id);
  }
  void fonts_rebuilt() override {
    if (!backend_ready) return;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  bool backend_ready = false;
};

// Set by the window's callbacks: something happened that the next frame must show.
std::atomic<bool> g_events_seen{false};

void note_event(GLFWwindow*) {
  g_events_seen = true;
}

zk::Error display_error() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    return zk::errors::window_shell_failed("no display to open the window on: DISPLAY is not set");
  }
  return zk::errors::window_shell_failed(
      fmt::format("cannot open the display {}: {}", display, g_last_glfw_error));
}

void install_event_notes(GLFWwindow* w) {
  // ImGui's back end chains to these when it installs its own callbacks after them.
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { note_event(win); });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { note_event(win); });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { note_event(win); });
  glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { note_event(win); });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int) { note_event(win); });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { note_event(win); });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { note_event(win); });
  glfwSetWindowRefreshCallback(w, note_event);
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { note_event(win); });
  glfwSetWindowCloseCallback(w, note_event);
}

}  // namespace

GpuConfiguration gpu_configuration() {
  return GpuConfiguration{};
}

zk::Status run_native(const NativeOptions& options, const AppCreator& create) {
  GlfwLibrary glfw;
  if (!glfw.ok()) return zk::fail(display_error());

  const GpuConfiguration gpu = gpu_configuration();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, gpu.gl_major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, gpu.gl_minor);
  if (gpu.core_profile) {
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  std::unique_ptr<GLFWwindow, WindowDeleter> window(glfwCreateWindow(
      static_cast<int>(options.inner_size[0]), static_cast<int>(options.inner_size[1]),
      options.title.c_str(), nullptr, nullptr));
  if (!window) {
    return zk::fail(zk::errors::window_shell_failed(
        fmt::format("cannot open the window \"{}\": {}", options.title, g_last_glfw_error)));
  }
  GLFWwindow* w = window.get();
  if (options.min_inner_size) {
    glfwSetWindowSizeLimits(w, static_cast<int>((*options.min_inner_size)[0]),
                            static_cast<int>((*options.min_inner_size)[1]), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  }
  if (options.icon_size > 0 &&
      options.icon.size() == std::size_t{options.icon_size} * options.icon_size * 4) {
    GLFWimage icon{static_cast<int>(options.icon_size), static_cast<int>(options.icon_size),
                   const_cast<unsigned char*>(options.icon.data())};
    glfwSetWindowIcon(w, 1, &icon);
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(gpu.swap_interval);
  zk::log::debug(kTarget, "\"{}\" draws with OpenGL on {}", options.title,
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

  auto textures = std::make_unique<GlTextures>();
  GlTextures* gl_textures = textures.get();
  GuiContext ctx({}, std::move(textures));
  ctx.make_current();
  install_event_notes(w);
  ImGui_ImplGlfw_InitForOpenGL(w, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  gl_textures->backend_ready = true;
  ctx.set_wake([] { glfwPostEmptyEvent(); });

  std::unique_ptr<App> app = create(ctx);
  bool due = true, settle = false, first = true;
  while (!glfwWindowShouldClose(w)) {
    if (due) {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      const ImGuiIO& io = ImGui::GetIO();
      ctx.begin_frame(io.DisplaySize, io.DeltaTime);
      app->update(ctx);
      ImDrawData* draw_data = ctx.end_frame();
      int width = 0, height = 0;
      glfwGetFramebufferSize(w, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(options.clear_colour.x, options.clear_colour.y, options.clear_colour.z,
                   options.clear_colour.w);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(draw_data);
      glfwSwapBuffers(w);
      if (first) zk::log::debug(kTarget, "\"{}\" drew its first frame", options.title);
      first = false;
    }
    // Input takes one more frame to show its effect (hover, release).
    if (settle) {
      glfwPollEvents();
    } else if (auto deadline = ctx.repaint_deadline()) {
      const std::chrono::duration<double> left = *deadline - std::chrono::steady_clock::now();
      if (left.count() > 0) {
        glfwWaitEventsTimeout(left.count());
      } else {
        glfwPollEvents();
      }
    } else {
      glfwWaitEvents();
    }
    const bool events = g_events_seen.exchange(false);
    const auto deadline = ctx.repaint_deadline();
    due = events || settle || (deadline && *deadline <= std::chrono::steady_clock::now());
    settle = events;
  }
  app->on_exit();
  app.reset();
  gl_textures->backend_ready = false;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  return {};
}

}  // namespace zorvik::gui::shell
