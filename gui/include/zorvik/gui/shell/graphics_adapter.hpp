// The graphics adapters a window can draw with and what its surface offers each of them. With
// OpenGL over GLX there is one: the context's renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GLFWwindow;

namespace zorvik::gui::shell {

enum class Backend : std::uint8_t { Empty, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
// "Dx12", "Gl" and so on, as the graphics stack writes them.
std::string_view backend_name(Backend backend);

enum class AlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct Adapter {
  Backend backend = Backend::Empty;
  std::string name;
  friend bool operator==(const Adapter&, const Adapter&) = default;
};

// A window's drawing surface: the alpha modes it offers with an adapter, or none when they
// cannot be had (which counts as opaque only).
using Surface = std::function<std::optional<std::vector<AlphaMode>>(const Adapter&)>;

// See-through: some mode other than automatic and opaque; never without a surface.
bool see_through(const Adapter& adapter, const std::optional<Surface>& surface);

// The window's GL context as the one adapter {Gl, GL_RENDERER}; none without a window.
std::vector<Adapter> graphics_adapters(GLFWwindow* window);
// Premultiplied alpha when the window has an ARGB visual and a compositor runs, else opaque.
Surface window_surface(GLFWwindow* window);

}  // namespace zorvik::gui::shell
