// The mark cache on a real OpenGL context under Xvfb: the same marks painted through the cache's
// texture and painted directly, side by side over the same background, read back from the
// window: alike within two levels a channel, for alpha 0, 128 and 255 and the see-through tools.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/draw/mark_cache.hpp"
#include "zorvik/gui/shell/gl_textures.hpp"

namespace zorvik::gui::draw {
namespace {

constexpr int kWidth = 800, kHeight = 400;

// A window with the program's GL setup and a GUI context drawing in it; `ok()` false when
// none can be made.
class GlWindow {
 public:
  GlWindow() {
    if (glfwInit() != GLFW_TRUE) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    window_ = glfwCreateWindow(kWidth, kHeight, "mark cache", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    fonts_ = std::make_shared<shell::GlFontTexture>();
    ctx_ = std::make_unique<shell::GuiContext>(shell::GuiContext::Clock{},
                                               shell::make_gl_textures(fonts_));
    ctx_->make_current();
    ImGui_ImplGlfw_InitForOpenGL(window_, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~GlWindow() {
    if (ctx_) {
      ctx_->make_current();
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      shell::release_gl_font_texture(*fonts_);
      ctx_.reset();
    }
    if (window_) glfwDestroyWindow(window_);
    glfwTerminate();
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  shell::GuiContext& ctx() { return *ctx_; }

  // One frame of `draw` over an opaque clear, rendered and read back, top row first (RGBA).
  template <typename Draw>
  std::vector<std::uint8_t> frame(Draw&& draw) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    ctx_->begin_frame(io.DisplaySize, io.DeltaTime);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::Begin("##marks", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    draw(*ImGui::GetWindowDrawList());
    ImGui::End();
    ImDrawData* data = ctx_->end_frame();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.2F, 0.3F, 0.25F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glfwSwapBuffers(window_);
    // Bottom row first from GL; top first here.
    std::vector<std::uint8_t> rows(pixels.size());
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(stride * (h - 1 - y)), stride,
                  rows.begin() + static_cast<std::ptrdiff_t>(stride * y));
    return rows;
  }

 private:
  GLFWwindow* window_ = nullptr;
  std::shared_ptr<shell::GlFontTexture> fonts_;
  std::unique_ptr<shell::GuiContext> ctx_;
};

Mark mark(std::uint64_t id, MarkTool tool, Rgba colour, std::vector<PointF> points,
          float width = 0.03F, std::string text = {}) {
  Mark m;
  m.id = id;
  m.tool = tool;
  m.color = colour;
  m.width = width;
  m.points = std::move(points);
  m.text = std::move(text);
  return m;
}

std::vector<Mark> test_marks() {
  std::vector<Mark> marks;
  std::uint64_t id = 1;
  const std::uint8_t alphas[] = {0, 128, 255};
  // Pens of each alpha, crossing each other and the background's bars.
  for (std::size_t i = 0; i < 3; ++i) {
    const float y = 0.15F + 0.2F * static_cast<float>(i);
    const Rgba colours[] = {{0xE5, 0x39, 0x35, alphas[i]}, {0x1E, 0x88, 0xE5, alphas[i]}};
    marks.push_back(mark(id++, MarkTool::Pen, colours[0],
                         {{0.05F, y}, {0.3F, y + 0.05F}, {0.6F, y - 0.04F}, {0.95F, y + 0.1F}}));
    marks.push_back(mark(id++, MarkTool::Pen, colours[1],
                         {{0.1F + 0.25F * static_cast<float>(i), 0.05F},
                          {0.2F + 0.25F * static_cast<float>(i), 0.95F}},
                         0.02F));
  }
  // The see-through tools over them, and over each other.
  marks.push_back(mark(id++, MarkTool::Highlighter, {0xFD, 0xD8, 0x35, 0xFF},
                       {{0.05F, 0.5F}, {0.5F, 0.45F}, {0.9F, 0.55F}}, 0.06F));
  marks.push_back(mark(id++, MarkTool::Highlighter, {0x7C, 0xB3, 0x42, 0x80},
                       {{0.4F, 0.1F}, {0.45F, 0.9F}}, 0.06F));
  marks.push_back(
      mark(id++, MarkTool::Area, {0x8E, 0x24, 0xAA, 0xFF}, {{0.2F, 0.2F}, {0.7F, 0.7F}}));
  marks.push_back(
      mark(id++, MarkTool::Area, {0x00, 0xAC, 0xC1, 0x80}, {{0.5F, 0.5F}, {0.9F, 0.9F}}));
  // Outlines, an arrow, a text and a note.
  marks.push_back(mark(id++, MarkTool::Ellipse, {0xFB, 0x8C, 0x00, 0xC0},
                       {{0.1F, 0.6F}, {0.4F, 0.9F}}, 0.008F));
  marks.push_back(
      mark(id++, MarkTool::Arrow, {0x21, 0x21, 0x21, 0xFF}, {{0.6F, 0.9F}, {0.9F, 0.65F}}, 0.006F));
  marks.push_back(mark(id++, MarkTool::Text, {0xFF, 0xFF, 0xFF, 0xFF}, {{0.05F, 0.02F}}, 0.004F,
                       "Cached text"));
  marks.push_back(
      mark(id++, MarkTool::Sticky, {0xD8, 0x1B, 0x60, 0xFF}, {{0.7F, 0.05F}}, 0.004F, "note"));
  return marks;
}

// Opaque bars of several colours, and a half-covering dark band, under the marks.
void background(ImDrawList& list, float left) {
  const ImU32 bars[] = {IM_COL32(250, 250, 250, 255), IM_COL32(20, 20, 20, 255),
                        IM_COL32(90, 160, 220, 255), IM_COL32(200, 120, 40, 255)};
  for (int i = 0; i < 4; ++i)
    list.AddRectFilled(ImVec2(left + 100.0F * static_cast<float>(i), 0),
                       ImVec2(left + 100.0F * static_cast<float>(i + 1), kHeight), bars[i]);
  list.AddRectFilled(ImVec2(left, 300), ImVec2(left + 400, 340), IM_COL32(0, 0, 0, 128));
}

TEST(MarkCacheXvfb, MarksThroughTheTextureLookAsMarksPaintedDirectly) {
  auto server = zk::testsupport::Xvfb::start({});
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  ::setenv("DISPLAY", server->display().c_str(), 1);
  GlWindow window;
  ASSERT_TRUE(window.ok()) << "no OpenGL window on Xvfb";

  const std::vector<Mark> marks = test_marks();
  std::size_t painted_marks = 0;
  for (const Mark& m : marks)
    painted_marks += m.display == 0 ? 1 : 0;
  MarkCache cache;
  const PictureRect cached_rect{0, 0, 400, 400}, direct_rect{400, 0, 800, 400};
  const auto draw = [&](ImDrawList& list) {
    background(list, 0);
    background(list, 400);
    list.PushClipRect(ImVec2(0, 0), ImVec2(400, 400), true);
    cache.paint(window.ctx(), &list, {cached_rect, 0, nullptr}, marks,
                std::chrono::steady_clock::now());
    list.PopClipRect();
    list.PushClipRect(ImVec2(400, 0), ImVec2(800, 400), true);
    paint_drawings(&list, direct_rect, marks, 0);
    list.PopClipRect();
  };
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 10 && cache.cached() < painted_marks; ++i)
    pixels = window.frame(draw);
  ASSERT_EQ(cache.cached(), painted_marks) << "the marks never went into the texture";
  pixels = window.frame(draw);

  int worst = 0, differing = 0, marked = 0;
  std::vector<std::uint8_t> plain = window.frame([](ImDrawList& list) {
    background(list, 0);
    background(list, 400);
  });
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < 400; ++x) {
      const std::size_t a = (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const std::size_t b = a + 400 * 4;
      int here = 0;
      for (int c = 0; c < 3; ++c)
        here = std::max(here, std::abs(int{pixels[a + c]} - int{pixels[b + c]}));
      worst = std::max(worst, here);
      differing += here > 2 ? 1 : 0;
      bool any = false;
      for (int c = 0; c < 3; ++c)
        any = any || pixels[b + c] != plain[b + c];
      marked += any ? 1 : 0;
    }
  }
  EXPECT_LE(worst, 2) << differing << " pixels differ by more than 2 levels";
  // The marks cover a good part of the picture, so the comparison compares something.
  EXPECT_GT(marked, 400 * 400 / 5);
}

}  // namespace
}  // namespace zorvik::gui::draw
