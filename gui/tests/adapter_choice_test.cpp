// The session bar's choice of graphics adapter, and the one adapter OpenGL offers under Xvfb.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>

#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/session_bar/adapter_choice.hpp"

namespace zorvik::gui::session_bar {
namespace {

using shell::AlphaMode;
using zk::testsupport::LogCapture;

// A surface that offers premultiplied alpha to the adapters named, opaque to the others.
shell::Surface surface_for(std::vector<std::string> see_through) {
  return [see_through](const Adapter& a) -> std::optional<std::vector<AlphaMode>> {
    if (a.name == "broken") return std::nullopt;
    if (std::find(see_through.begin(), see_through.end(), a.name) != see_through.end())
      return std::vector<AlphaMode>{AlphaMode::Opaque, AlphaMode::PreMultiplied};
    return std::vector<AlphaMode>{AlphaMode::Auto, AlphaMode::Opaque};
  };
}

TEST(AdapterChoice, PreferenceOrderAndTheLogLine) {
  const Adapter vulkan{Backend::Vulkan, "vk"}, dx12{Backend::Dx12, "dx"},
      dx12b{Backend::Dx12, "dx2"}, gl{Backend::Gl, "gl"}, broken{Backend::Dx12, "broken"};
  struct Case {
    const char* name;
    std::vector<Adapter> adapters;
    std::optional<shell::Surface> surface;
    Adapter chosen;
    std::string line;
  };
  const Case cases[] = {
      {"one opaque adapter", {gl}, surface_for({}), gl, "with Gl on gl (see-through: false)"},
      {"see-through outweighs the back end",
       {vulkan, dx12},
       surface_for({"vk"}),
       vulkan,
       "with Vulkan on vk (see-through: true)"},
      {"two see-through, the second on Direct3D 12",
       {vulkan, dx12},
       surface_for({"vk", "dx"}),
       dx12,
       "with Dx12 on dx (see-through: true)"},
      {"no surface: the first Direct3D 12",
       {vulkan, dx12, dx12b},
       std::nullopt,
       dx12,
       "with Dx12 on dx (see-through: false)"},
      {"no surface and no Direct3D 12: the first",
       {gl, vulkan},
       std::nullopt,
       gl,
       "with Gl on gl (see-through: false)"},
      {"capabilities that cannot be had count as opaque",
       {broken, vulkan},
       surface_for({}),
       broken,
       "with Dx12 on broken (see-through: false)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto chosen = select_graphics_adapter(c.adapters, c.surface);
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(*chosen, c.chosen) << c.name;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1U) << c.name;
    EXPECT_NE(lines[0].find(" INFO zorvik::gui::session_bar: the session bar draws " + c.line),
              std::string::npos)
        << lines[0];
  }
  LogCapture log;
  auto none = select_graphics_adapter({}, surface_for({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().short_text(), "no graphics adapter");
  EXPECT_TRUE(log.lines().empty());
}

TEST(AdapterChoice, UnderXvfbOneOpaqueGlAdapter) {
  zk::testsupport::XvfbOptions options;
  options.screen = "640x480x24";
  auto xvfb = zk::testsupport::Xvfb::start(options);
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start here: " << xvfb.error().chained_text();
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(64, 64, "adapters", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const auto adapters = shell::graphics_adapters(window);
  ASSERT_EQ(adapters.size(), 1U);
  EXPECT_EQ(adapters[0].backend, Backend::Gl);
  EXPECT_NE(adapters[0].name.find("llvmpipe"), std::string::npos) << adapters[0].name;
  EXPECT_FALSE(shell::see_through(adapters[0], shell::window_surface(window)));
  {
    LogCapture log;
    auto chosen = select_graphics_adapter(adapters, shell::window_surface(window));
    ASSERT_TRUE(chosen);
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_NE(log.lines()[0].find("draws with Gl on llvmpipe"), std::string::npos);
    EXPECT_NE(log.lines()[0].find("(see-through: false)"), std::string::npos);
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  EXPECT_TRUE(shell::graphics_adapters(nullptr).empty());
}

}  // namespace
}  // namespace zorvik::gui::session_bar
