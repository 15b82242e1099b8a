// What goes into the mark cache's texture and when, on a driven clock: settled marks cached, a
// mark changed within 500 ms and all after it painted directly, a change to a cached mark (an
// undo, an erase, a clear) or to the picture starting the texture again, and batches bounded.
// Then the painting around it, on a stand-in texture backend and with none.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/draw/mark_cache.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::draw {
namespace {

using namespace std::chrono_literals;
using Plan = MarkCachePlan;

const Instant kStart{std::chrono::hours(100)};

Mark pen(std::uint64_t id, std::size_t points = 3, std::uint32_t display = 0) {
  Mark m;
  m.id = id;
  m.tool = MarkTool::Pen;
  m.color = {0xE5, 0x39, 0x35, 0xFF};
  m.width = 0.004F;
  m.display = display;
  for (std::size_t i = 0; i < points; ++i)
    m.points.emplace_back(0.1F + 0.0001F * static_cast<float>(i % 5000),
                          0.2F + 0.1F * static_cast<float>(id % 7));
  return m;
}

std::vector<const Mark*> pointers(const std::vector<Mark>& marks) {
  std::vector<const Mark*> out;
  for (const Mark& m : marks)
    out.push_back(&m);
  return out;
}

const MarkCacheKey kKey{0, 800, 600, 0, 0, 800, 600, 1.0F, nullptr, 1};

struct Expect {
  std::size_t bake_begin, cached;
  bool more = false;
};

// One line of a script: at `at` after the start, change the board, then plan a frame.
struct Line {
  std::chrono::milliseconds at;
  std::string what;
  std::function<void(std::vector<Mark>&, MarkCacheKey&)> change;
  Expect expect;
};

void run(const std::vector<Mark>& start, const std::vector<Line>& script) {
  Plan plan;
  std::vector<Mark> board = start;
  MarkCacheKey key = kKey;
  for (const Line& line : script) {
    if (line.change) line.change(board, key);
    const auto ptrs = pointers(board);
    const Plan::Step step = plan.next(ptrs, key, kStart + line.at);
    EXPECT_EQ(step.bake_begin, line.expect.bake_begin) << line.what;
    EXPECT_EQ(step.cached, line.expect.cached) << line.what;
    EXPECT_EQ(step.more, line.expect.more) << line.what;
    EXPECT_EQ(plan.cached(), step.cached) << line.what;
  }
}

auto add(std::uint64_t id) {
  return [id](std::vector<Mark>& b, MarkCacheKey&) { b.push_back(pen(id)); };
}
auto grow(std::uint64_t id) {
  return [id](std::vector<Mark>& b, MarkCacheKey&) {
    for (Mark& m : b) {
      if (m.id == id) m.points.emplace_back(0.9F, 0.9F);
    }
  };
}
auto erase(std::uint64_t id) {
  return [id](std::vector<Mark>& b, MarkCacheKey&) {
    std::erase_if(b, [&](const Mark& m) { return m.id == id; });
  };
}

TEST(MarkCachePlan, SettledMarksAreCachedAndRecentOnesPaintedDirectly) {
  run({pen(1), pen(2), pen(3)},
      {
          {0ms, "the board there at first is settled", {}, {0, 3}},
          {10ms, "nothing changed: nothing to bake", {}, {3, 3}},
          {100ms, "a new mark is painted directly", add(4), {3, 3}},
          {599ms, "still within 500 ms of its arrival", {}, {3, 3}},
          {600ms, "500 ms on, it goes in", {}, {3, 4}},
          {700ms, "a new one grows every 50 ms", add(5), {4, 4}},
          {750ms, "growing", grow(5), {4, 4}},
          {1200ms, "500 ms after it was added but 450 after it last grew", {}, {4, 4}},
          {1250ms, "settled", {}, {4, 5}},
      });
}

TEST(MarkCachePlan, ChangesToCachedMarksStartTheTextureAgain) {
  run({pen(1), pen(2), pen(3), pen(4)},
      {
          {0ms, "all cached", {}, {0, 4}},
          {100ms, "the second mark replaced: only the first stays cached", grow(2), {0, 1}},
          {600ms, "settled again", {}, {1, 4}},
          {700ms, "an undo of the last mark", erase(4), {0, 3}},
          {800ms, "an erase in the middle", erase(2), {0, 2}},
          {900ms, "a recent mark", add(7), {2, 2}},
          {950ms, "erasing a mark painted directly keeps the texture", erase(7), {2, 2}},
          {1000ms, "a clear", [](std::vector<Mark>& b, MarkCacheKey&) { b.clear(); }, {0, 0}},
          {1100ms, "a mark after a clear is new", add(8), {0, 0}},
          {1600ms, "settled", {}, {0, 1}},
      });
}

TEST(MarkCachePlan, TheDisplayThePictureAndTheFontsStartItAgain) {
  const auto set = [](auto field, auto value) {
    return [field, value](std::vector<Mark>&, MarkCacheKey& k) { k.*field = value; };
  };
  run({pen(1), pen(2)},
      {
          {0ms, "cached", {}, {0, 2}},
          {10ms,
           "a larger picture: the marks stay settled",
           set(&MarkCacheKey::width, 900U),
           {0, 2}},
          {20ms, "moved within the texture", set(&MarkCacheKey::picture_x, 0.5F), {0, 2}},
          {30ms, "another pixel scale", set(&MarkCacheKey::scale, 2.0F), {0, 2}},
          {40ms, "the fonts baked again", set(&MarkCacheKey::fonts_generation, 2ULL), {0, 2}},
          {50ms, "nothing changed", {}, {2, 2}},
          {60ms,
           "another display: its marks are seen for the first time",
           [](std::vector<Mark>& b, MarkCacheKey& k) {
             k.display = 1;
             b = {pen(5, 3, 1)};
           },
           {0, 1}},
          {70ms, "a mark added there is recent", add(6), {1, 1}},
      });
}

TEST(MarkCachePlan, AMarkBeingDrawnHoldsBackTheMarksAfterItButNotThoseBefore) {
  Plan plan;
  std::vector<Mark> board{pen(1), pen(2)};
  plan.next(pointers(board), kKey, kStart);
  board.push_back(pen(3));
  board.push_back(pen(4));
  for (int i = 0; i < 40; ++i) {
    board[2].points.emplace_back(0.5F, 0.001F * static_cast<float>(i));
    const auto step = plan.next(pointers(board), kKey, kStart + 50ms * i + 1000ms);
    EXPECT_EQ(step.bake_begin, 2U) << i;
    EXPECT_EQ(step.cached, 2U) << i;
  }
  const auto step = plan.next(pointers(board), kKey, kStart + 50ms * 39 + 1500ms);
  EXPECT_EQ(step.bake_begin, 2U);
  EXPECT_EQ(step.cached, 4U);
}

TEST(MarkCachePlan, BatchesAreBoundedAndCoverTheBoardInOrder) {
  struct Case {
    std::string name;
    std::vector<std::size_t> points;
  };
  std::vector<Case> cases;
  cases.push_back({"2000 marks of 5 points", std::vector<std::size_t>(2000, 5)});
  cases.push_back({"20 marks of 10000 points", std::vector<std::size_t>(20, 10000)});
  std::vector<std::size_t> mixed;
  for (std::size_t i = 0; i < 500; ++i)
    mixed.push_back(i % 50 == 0 ? 9000 : 1 + i % 40);
  cases.push_back({"mixed", mixed});
  for (const Case& c : cases) {
    std::vector<Mark> board;
    for (std::size_t i = 0; i < c.points.size(); ++i)
      board.push_back(pen(i + 1, c.points[i]));
    const auto ptrs = pointers(board);
    Plan plan;
    std::size_t done = 0, frames = 0;
    const std::size_t total =
        std::accumulate(board.begin(), board.end(), std::size_t{0},
                        [](std::size_t sum, const Mark& m) { return sum + Plan::weight(m); });
    for (; frames < 1000; ++frames) {
      const auto step = plan.next(ptrs, kKey, kStart + 16ms * frames);
      ASSERT_EQ(step.bake_begin, done) << c.name;
      ASSERT_GT(step.cached, done) << c.name << " frame " << frames;
      std::size_t weight = 0;
      for (std::size_t i = step.bake_begin; i < step.cached; ++i)
        weight += Plan::weight(board[i]);
      EXPECT_TRUE(weight <= Plan::kBatchWeight || step.cached == step.bake_begin + 1)
          << c.name << " frame " << frames << " weight " << weight;
      done = step.cached;
      EXPECT_EQ(step.more, done < board.size()) << c.name;
      if (!step.more) break;
    }
    EXPECT_EQ(done, board.size()) << c.name;
    // Batches are filled: never more frames than twice the whole weight over the bound.
    EXPECT_LE(frames + 1, 2 * (total / Plan::kBatchWeight + 1)) << c.name;
  }
}

// Render targets that count what is done with them.
struct TargetLog {
  int made = 0, cleared = 0, painted = 0, drawn = 0;
  std::vector<int> painted_vertices;
  bool refuse = false;
};

class CountingTarget final : public shell::RenderTarget {
 public:
  CountingTarget(TargetLog& log, std::array<std::uint32_t, 2> size) : log_(log), size_(size) {}
  std::array<std::uint32_t, 2> size() const override { return size_; }
  bool clear() override {
    ++log_.cleared;
    return !log_.refuse;
  }
  bool paint(ImDrawList& list, ImVec2, float) override {
    ++log_.painted;
    log_.painted_vertices.push_back(list.VtxBuffer.Size);
    return !log_.refuse;
  }
  void draw(ImDrawList& list, ImVec2 min, ImVec2 max) const override {
    ++log_.drawn;
    list.AddImage(reinterpret_cast<ImTextureID>(std::intptr_t{77}), min, max);
  }

 private:
  TargetLog& log_;
  std::array<std::uint32_t, 2> size_;
};

class CountingTextures final : public shell::TextureBackend {
 public:
  explicit CountingTextures(TargetLog& log) : log_(log) {}
  ImTextureID upload(const zk::media::RgbaPicture&, bool) override {
    return reinterpret_cast<ImTextureID>(std::intptr_t{5});
  }
  void release(ImTextureID) override {}
  void update(ImTextureID, const std::uint8_t*, std::uint32_t, const shell::TextureBox&) override {}
  std::unique_ptr<shell::RenderTarget> make_render_target(std::uint32_t w,
                                                          std::uint32_t h) override {
    ++log_.made;
    return std::make_unique<CountingTarget>(log_, std::array<std::uint32_t, 2>{w, h});
  }

 private:
  TargetLog& log_;
};

// Paints `marks` through `cache` in one frame of `ctx`; the vertices of the window's list that
// are marks (not the texture's quad) are returned.
std::vector<ImDrawVert> frame(shell::GuiContext& ctx, MarkCache& cache,
                              const std::vector<Mark>& marks, Instant now,
                              const PictureRect& rect = {0, 0, 800, 600}) {
  ctx.make_current();
  ctx.begin_frame(ImVec2(800, 600), 1.0F / 60.0F);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(800, 600));
  ImGui::Begin("##marks");
  ImDrawList* list = ImGui::GetWindowDrawList();
  const int before = list->VtxBuffer.Size;
  cache.paint(ctx, list, {rect, 0, nullptr}, marks, now);
  std::vector<ImDrawVert> out;
  for (int i = before; i < list->VtxBuffer.Size; ++i) {
    if (list->VtxBuffer[i].col != IM_COL32_WHITE) out.push_back(list->VtxBuffer[i]);
  }
  ImGui::End();
  ctx.end_frame();
  return out;
}

TEST(MarkCachePainting, WithoutTexturesEverythingIsPaintedAsBefore) {
  shell::GuiContext ctx;
  std::vector<Mark> marks{pen(1, 20), pen(2, 30, 1), pen(3, 1)};
  marks[2].tool = MarkTool::Highlighter;
  MarkCache cache;
  const auto through = frame(ctx, cache, marks, kStart);
  EXPECT_EQ(cache.cached(), 0U);

  ctx.begin_frame(ImVec2(800, 600), 1.0F / 60.0F);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(800, 600));
  ImGui::Begin("##marks");
  ImDrawList* list = ImGui::GetWindowDrawList();
  const int before = list->VtxBuffer.Size;
  paint_drawings(list, {0, 0, 800, 600}, marks, 0);
  ASSERT_EQ(static_cast<std::size_t>(list->VtxBuffer.Size - before), through.size());
  for (std::size_t i = 0; i < through.size(); ++i) {
    const ImDrawVert& v = list->VtxBuffer[before + static_cast<int>(i)];
    EXPECT_EQ(v.col, through[i].col);
    EXPECT_EQ(v.pos.x, through[i].pos.x);
    EXPECT_EQ(v.pos.y, through[i].pos.y);
  }
  ImGui::End();
  ctx.end_frame();
}

TEST(MarkCachePainting, SettledMarksGoIntoTheTextureInBatchesAndTheRestAreDrawnOverIt) {
  TargetLog log;
  Instant now = kStart;
  shell::GuiContext ctx([&] { return now; }, std::make_unique<CountingTextures>(log));
  MarkCache cache;
  std::vector<Mark> board;
  for (std::uint64_t i = 1; i <= 2000; ++i)
    board.push_back(pen(i, 5));
  board.push_back(pen(5000, 5, 1));  // another display: never painted here

  // The first frame bakes one batch and paints the rest, then asks for another frame.
  const std::uint64_t pixels = ctx.pixels_generation();
  auto direct = frame(ctx, cache, board, now);
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.cleared, 0);  // a new texture is transparent already
  EXPECT_EQ(log.painted, 1);
  EXPECT_EQ(log.drawn, 1);
  EXPECT_GT(cache.cached(), 0U);
  EXPECT_LT(cache.cached(), 2000U);
  EXPECT_FALSE(direct.empty());
  EXPECT_NE(ctx.pixels_generation(), pixels);
  EXPECT_EQ(ctx.repaint_deadline(), now);

  int frames = 1;
  while (cache.cached() < 2000 && frames < 100) {
    now += 16ms;
    direct = frame(ctx, cache, board, now);
    ++frames;
  }
  EXPECT_EQ(cache.cached(), 2000U);
  EXPECT_GT(frames, 1);
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.painted, frames);
  EXPECT_TRUE(direct.empty());
  // Once all are in, a frame costs the texture's quad alone and asks for nothing.
  now += 16ms;
  EXPECT_TRUE(frame(ctx, cache, board, now).empty());
  EXPECT_EQ(log.painted, frames);
  EXPECT_EQ(ctx.repaint_deadline(), std::nullopt);

  // An undo of the last mark starts the texture again; a new mark is drawn directly over it.
  board.pop_back();
  board.pop_back();
  board.push_back(pen(6000, 5));
  now += 16ms;
  direct = frame(ctx, cache, board, now);
  EXPECT_EQ(log.cleared, 1);
  EXPECT_LT(cache.cached(), 1999U);

  // A picture of another size needs another texture.
  now += 16ms;
  frame(ctx, cache, board, now, {0, 0, 1600, 900});
  EXPECT_EQ(log.made, 2);
}

TEST(MarkCachePainting, ATextureThatCannotBePaintedLeavesEveryMarkPaintedDirectly) {
  TargetLog log;
  log.refuse = true;
  shell::GuiContext ctx({}, std::make_unique<CountingTextures>(log));
  MarkCache cache;
  const std::vector<Mark> board{pen(1, 10), pen(2, 10)};
  shell::GuiContext plain;
  MarkCache plain_cache;
  const auto expected = frame(plain, plain_cache, board, kStart);
  for (int i = 0; i < 3; ++i) {
    const auto painted = frame(ctx, cache, board, kStart + 16ms * i);
    EXPECT_EQ(painted.size(), expected.size()) << i;
    EXPECT_EQ(cache.cached(), 0U) << i;
  }
  EXPECT_EQ(log.drawn, 0);
}

}  // namespace
}  // namespace zorvik::gui::draw
