// One native window on GLFW and OpenGL 3 with Dear ImGui inside. It draws a frame on input, when
// a repaint was asked for (now, after a delay, or from another thread) and otherwise sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::shell {

// The renderer settings every window of the program uses.
struct GpuConfiguration {
  int gl_major = 3;
  int gl_minor = 3;
  bool core_profile = true;
  int swap_interval = 1;
};
GpuConfiguration gpu_configuration();

struct NativeOptions {
  std::string title;
  // The X11 class (WM_CLASS) and instance name.
  std::string app_id;
  std::array<float, 2> inner_size{800.0F, 600.0F};
  std::optional<std::array<float, 2>> min_inner_size;
  // Square, straight RGBA; empty for none.
  std::vector<std::uint8_t> icon;
  std::uint32_t icon_size = 0;
  ImVec4 clear_colour{0.1F, 0.1F, 0.1F, 1.0F};
};

// What runs in the window: called for every frame, and once when the window closes.
class App {
 public:
  virtual ~App() = default;
  virtual void update(GuiContext& ctx) = 0;
  virtual void on_exit() {}
};

using AppCreator = std::function<std::unique_ptr<App>(GuiContext& ctx)>;

// Opens the window and runs it until it is closed. A display that cannot be opened: "no display
// to open the window on: DISPLAY is not set" or "cannot open the display {}: {}".
zk::Status run_native(const NativeOptions& options, const AppCreator& create);

}  // namespace zorvik::gui::shell
