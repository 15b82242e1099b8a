// What the board's marks cost a 1920 x 1080 frame on OpenGL (Mesa) under one Xvfb: a full board
// (2,000 marks of 10,000 points in all, random walks) through the mark cache beside a board of
// one mark, each over the remote picture as a session window paints it and over a transparent
// clear as an overlay does, with the full board painted directly for reference. Then the cache's
// texture painted again from scratch beside the same points through bare ImDrawList batches into
// a framebuffer. Goals: the full board's frame at most 2 times the one mark's, the texture's
// repaint at most 1.2 times the bare batches.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_picture.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/draw/mark_cache.hpp"
#include "zorvik/gui/shell/gl_textures.hpp"

namespace {

namespace draw = zorvik::gui::draw;
namespace shell = zorvik::gui::shell;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Xvfb, a window on it with the program's GL setup, and a GUI context drawing in it.
class Screen {
 public:
  static Screen* get() {
    static std::optional<Screen> screen;
    static bool tried = false;
    if (!tried) {
      tried = true;
      auto server = zk::testsupport::Xvfb::start({});
      if (server) screen.emplace(std::move(*server));
      if (screen && !screen->ok()) screen.reset();
    }
    return screen ? &*screen : nullptr;
  }

  explicit Screen(zk::testsupport::Xvfb server) : server_(std::move(server)) {
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    if (glfwInit() != GLFW_TRUE) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    window_ = glfwCreateWindow(kWidth, kHeight, "draw paint", nullptr, nullptr);
    if (!window_) return;
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);
    fonts_ = std::make_shared<shell::GlFontTexture>();
    ctx_ = std::make_unique<shell::GuiContext>(shell::GuiContext::Clock{},
                                               shell::make_gl_textures(fonts_));
    ctx_->make_current();
    ImGui_ImplGlfw_InitForOpenGL(window_, false);
    ImGui_ImplOpenGL3_Init("#version 330 core");
    const auto rgba = zk::bench::bench_picture(0x80);
    picture_ = ctx_->load_texture("picture",
                                  {rgba, zk::bench::kPictureWidth, zk::bench::kPictureHeight}, true)
                   .id;
  }
  ~Screen() {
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
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  shell::GuiContext& ctx() { return *ctx_; }

  // A frame: `paint` on a full-window list, over the remote picture or a transparent clear,
  // rendered, shown and waited for. `render` false: the GUI's frame only.
  template <typename Paint>
  void frame(bool picture, bool render, Paint&& paint) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    const ImGuiIO& io = ImGui::GetIO();
    ctx_->begin_frame(io.DisplaySize, io.DeltaTime);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::Begin("##board", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (picture) list->AddImage(picture_, ImVec2(0, 0), ImVec2(kWidth, kHeight));
    paint(list);
    ImGui::End();
    ImDrawData* data = ctx_->end_frame();
    if (!render) return;
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    glfwSwapBuffers(window_);
    glFinish();
  }

 private:
  zk::testsupport::Xvfb server_;
  GLFWwindow* window_ = nullptr;
  std::shared_ptr<shell::GlFontTexture> fonts_;
  std::unique_ptr<shell::GuiContext> ctx_;
  ImTextureID picture_ = nullptr;
};

// 2,000 pens and highlighters of 5 points each, walking from random starts.
std::vector<draw::Mark> full_board() {
  std::mt19937 random(44);
  std::uniform_real_distribution<float> start(0.05F, 0.95F), step(-0.02F, 0.02F);
  std::vector<draw::Mark> marks;
  for (std::uint64_t i = 0; i < 2000; ++i) {
    draw::Mark m;
    m.id = i + 1;
    m.tool = i % 8 == 0 ? draw::MarkTool::Highlighter : draw::MarkTool::Pen;
    m.color = draw::kDrawColors[i % draw::kDrawColors.size()].rgba;
    m.width = m.tool == draw::MarkTool::Highlighter ? 0.016F : 0.004F;
    float x = start(random), y = start(random);
    for (int p = 0; p < 5; ++p) {
      m.points.emplace_back(x, y);
      x = std::clamp(x + step(random), 0.0F, 1.0F);
      y = std::clamp(y + step(random), 0.0F, 1.0F);
    }
    marks.push_back(std::move(m));
  }
  return marks;
}

constexpr draw::PictureRect kPicture{0, 0, kWidth, kHeight};

// Frames through `cache` until every mark is in its texture; false when it never got there.
bool settle(Screen& screen, draw::MarkCache& cache, const std::vector<draw::Mark>& marks) {
  for (int i = 0; i < 100 && cache.cached() < marks.size(); ++i) {
    screen.frame(false, true, [&](ImDrawList* list) {
      cache.paint(screen.ctx(), list, {kPicture, 0, nullptr}, marks, Clock::now());
    });
  }
  return cache.cached() == marks.size();
}

void BM_BoardFrames(benchmark::State& state) {
  Screen* screen = Screen::get();
  if (!screen) return state.SkipWithError("no OpenGL window on Xvfb");
  const std::vector<draw::Mark> full = full_board();
  const std::vector<draw::Mark> one(full.begin(), full.begin() + 1);
  draw::MarkCache full_cache, one_cache;
  if (!settle(*screen, full_cache, full) || !settle(*screen, one_cache, one))
    return state.SkipWithError("the marks never went into the texture");
  constexpr int kRounds = 40;
  for (auto _ : state) {
    // [picture][board]: 0 one mark, 1 full board cached, 2 full board painted directly.
    double t[2][3] = {};
    for (int round = 0; round < kRounds; ++round) {
      for (int picture = 0; picture < 2; ++picture) {
        auto start = Clock::now();
        screen->frame(picture == 1, true, [&](ImDrawList* list) {
          one_cache.paint(screen->ctx(), list, {kPicture, 0, nullptr}, one, Clock::now());
        });
        t[picture][0] += seconds_since(start);
        start = Clock::now();
        screen->frame(picture == 1, true, [&](ImDrawList* list) {
          full_cache.paint(screen->ctx(), list, {kPicture, 0, nullptr}, full, Clock::now());
        });
        t[picture][1] += seconds_since(start);
        start = Clock::now();
        screen->frame(picture == 1, true,
                      [&](ImDrawList* list) { draw::paint_drawings(list, kPicture, full, 0); });
        t[picture][2] += seconds_since(start);
      }
    }
    state.SetIterationTime(t[1][1] / kRounds);
    const char* names[2] = {"overlay", "window"};
    for (int picture = 0; picture < 2; ++picture) {
      const std::string n = names[picture];
      state.counters[n + "_one_mark_ms"] = 1000.0 * t[picture][0] / kRounds;
      state.counters[n + "_full_cached_ms"] = 1000.0 * t[picture][1] / kRounds;
      state.counters[n + "_full_direct_ms"] = 1000.0 * t[picture][2] / kRounds;
      state.counters[n + "_ratio"] = t[picture][1] / t[picture][0];
    }
  }
}
BENCHMARK(BM_BoardFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same points, the same batches, straight into a framebuffer texture: the polylines with
// their round ends on a bare draw list, drawn by the toolkit's renderer.
double bare_batches(const std::vector<draw::Mark>& marks) {
  const auto start = Clock::now();
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  ImDrawList list(ImGui::GetDrawListSharedData());
  std::vector<ImVec2> points;
  std::size_t next = 0;
  while (next < marks.size()) {
    list._ResetForNewFrame();
    list.Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                 ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    list.PushClipRect(ImVec2(0, 0), ImVec2(kWidth, kHeight));
    std::size_t weight = 0;
    const std::size_t first = next;
    while (next < marks.size()) {
      const draw::Mark& m = marks[next];
      const std::size_t w = draw::MarkCachePlan::weight(m);
      if (next > first && weight + w > draw::MarkCachePlan::kBatchWeight) break;
      weight += w;
      ++next;
      points.clear();
      for (const auto& p : m.points)
        points.emplace_back(p.first * kWidth, p.second * kHeight);
      const float width = std::max(m.width * kHeight, 1.0F);
      const ImU32 colour = draw::mark_paint_colour(m);
      list.AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None,
                       width);
      list.AddCircleFilled(points.front(), width / 2, colour);
      list.AddCircleFilled(points.back(), width / 2, colour);
    }
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(kWidth, kHeight);
    data.FramebufferScale = ImVec2(1, 1);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
  }
  glFinish();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  return seconds_since(start);
}

// A new cache's texture made and painted through, batch by batch, in the frames it takes:
// only the cache's own work (the marks it does not hold yet are the frame's, not the texture's),
// and then the wait for the GPU to finish it.
double cache_repaint(Screen& screen, const std::vector<draw::Mark>& marks, std::size_t& frames) {
  draw::MarkCache cache;
  double spent = 0;
  frames = 0;
  while (cache.cached() < marks.size() && frames < 100) {
    ++frames;
    screen.frame(false, false, [&](ImDrawList* list) {
      const auto start = Clock::now();
      cache.update(screen.ctx(), *list, {kPicture, 0, nullptr}, marks, Clock::now());
      spent += seconds_since(start);
    });
  }
  const auto start = Clock::now();
  glFinish();
  spent += seconds_since(start);
  return cache.cached() == marks.size() ? spent : -1.0;
}

void BM_TextureRepaint(benchmark::State& state) {
  Screen* screen = Screen::get();
  if (!screen) return state.SkipWithError("no OpenGL window on Xvfb");
  const std::vector<draw::Mark> full = full_board();
  // In turns, the medians compared: the machine's other work comes and goes.
  constexpr int kRounds = 31;
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  for (auto _ : state) {
    std::vector<double> ours, bare;
    std::size_t frames = 0;
    for (int round = 0; round < kRounds; ++round) {
      const double spent = cache_repaint(*screen, full, frames);
      if (spent < 0) return state.SkipWithError("the marks never went into the texture");
      ours.push_back(spent);
      // Inside a frame, as the cache's batches are.
      screen->frame(false, false, [&](ImDrawList*) { bare.push_back(bare_batches(full)); });
    }
    const double o = median(ours), b = median(bare);
    state.SetIterationTime(o);
    state.counters["cache_repaint_ms"] = 1000.0 * o;
    state.counters["bare_batches_ms"] = 1000.0 * b;
    state.counters["ratio"] = b > 0 ? o / b : 0;
    state.counters["frames"] = static_cast<double>(frames);
  }
}
BENCHMARK(BM_TextureRepaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
