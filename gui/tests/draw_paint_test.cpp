// The marks as painted on a draw list (antialiasing off, so every shape is its own vertices):
// colours for alpha 0, 128 and 255, the see-through tools, widths, arrows and what is left out.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::draw {
namespace {

const PictureRect kRect{0, 0, 1000, 1000};

Mark mark(MarkTool tool, std::vector<PointF> points, std::uint8_t alpha = 255, float width = 0.002F,
          std::uint32_t display = 0) {
  Mark m;
  m.id = 1;
  m.tool = tool;
  m.color = {0xE5, 0x39, 0x35, alpha};
  m.width = width;
  m.display = display;
  m.points = std::move(points);
  return m;
}

class PaintTest : public ::testing::Test {
 protected:
  // The vertices painting `marks` on display 0 adds.
  std::vector<ImDrawVert> paint(const std::vector<Mark>& marks, const PictureRect& rect = kRect,
                                std::uint32_t display = 0) {
    ctx_.make_current();
    ctx_.begin_frame(ImVec2(1200, 1200), 1.0F / 60.0F);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 1200));
    ImGui::Begin("##paint");
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->Flags = ImDrawListFlags_None;
    const int before = list->VtxBuffer.Size;
    paint_drawings(list, rect, marks, display);
    std::vector<ImDrawVert> out(list->VtxBuffer.begin() + before, list->VtxBuffer.end());
    ImGui::End();
    ctx_.end_frame();
    return out;
  }
  static std::set<ImU32> colours(const std::vector<ImDrawVert>& vertices) {
    std::set<ImU32> out;
    for (const auto& v : vertices)
      out.insert(v.col);
    return out;
  }
  static bool has_vertex(const std::vector<ImDrawVert>& vertices, float x, float y) {
    return std::any_of(vertices.begin(), vertices.end(), [&](const ImDrawVert& v) {
      return std::fabs(v.pos.x - x) < 0.01F && std::fabs(v.pos.y - y) < 0.01F;
    });
  }
  shell::GuiContext ctx_;
};

TEST(PaintColours, PremultiplyAndScale) {
  EXPECT_EQ(premultiply({200, 100, 50, 0}), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(premultiply({200, 100, 50, 255}), (Rgba{200, 100, 50, 255}));
  EXPECT_EQ(premultiply({200, 100, 50, 128}), (Rgba{100, 50, 25, 128}));
  EXPECT_EQ(premultiply({255, 255, 255, 1}), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(scale_premultiplied({255, 0, 0, 255}, 0.35F), (Rgba{89, 0, 0, 89}));
  EXPECT_EQ(straight({100, 50, 25, 128}), IM_COL32(199, 100, 50, 128));
  EXPECT_EQ(straight({0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
}

TEST_F(PaintTest, ToolsPaintInTheirColoursForEachAlpha) {
  struct Case {
    MarkTool tool;
    std::uint8_t alpha;
    std::set<ImU32> want;
  };
  const std::vector<Case> cases{
      {MarkTool::Pen, 255, {IM_COL32(0xE5, 0x39, 0x35, 255)}},
      {MarkTool::Pen, 128, {IM_COL32(229, 58, 54, 128)}},
      {MarkTool::Pen, 0, {}},
      {MarkTool::Highlighter, 255, {IM_COL32(229, 57, 54, 89)}},
      {MarkTool::Highlighter, 128, {IM_COL32(227, 57, 51, 45)}},
      {MarkTool::Highlighter, 0, {}},
      {MarkTool::Area, 255, {IM_COL32(229, 57, 54, 89)}},
      {MarkTool::Rectangle, 128, {IM_COL32(229, 58, 54, 128)}},
      {MarkTool::Line, 0, {}},
  };
  for (const auto& c : cases) {
    const auto vertices = paint({mark(c.tool, {{0.1F, 0.1F}, {0.5F, 0.4F}}, c.alpha)});
    EXPECT_EQ(colours(vertices), c.want) << static_cast<int>(c.tool) << " " << int(c.alpha);
  }
}

TEST_F(PaintTest, WhatIsLeftOutAndWhatShowsAsADot) {
  // Another display: nothing. The same board on display 1 shows it.
  const Mark other = mark(MarkTool::Pen, {{0.5F, 0.5F}, {0.6F, 0.6F}}, 255, 0.002F, 1);
  EXPECT_TRUE(paint({other}).empty());
  EXPECT_FALSE(paint({other}, kRect, 1).empty());
  // One point: a pen dot, nothing for a line or an area.
  const auto dot = paint({mark(MarkTool::Pen, {{0.5F, 0.5F}})});
  ASSERT_FALSE(dot.empty());
  for (const auto& v : dot)
    EXPECT_NEAR(std::hypot(v.pos.x - 500.0F, v.pos.y - 500.0F), 1.0F, 0.01F);
  EXPECT_TRUE(paint({mark(MarkTool::Line, {{0.5F, 0.5F}})}).empty());
  EXPECT_TRUE(paint({mark(MarkTool::Area, {{0.5F, 0.5F}})}).empty());
  EXPECT_TRUE(paint({mark(MarkTool::Pen, {})}).empty());
  // Below one point wide on a small picture: painted one point wide (a dot of radius 0.5).
  const auto thin =
      paint({mark(MarkTool::Pen, {{0.5F, 0.5F}}, 255, 0.0001F)}, PictureRect{0, 0, 100, 100});
  ASSERT_FALSE(thin.empty());
  for (const auto& v : thin)
    EXPECT_NEAR(std::hypot(v.pos.x - 50.0F, v.pos.y - 50.0F), 0.5F, 0.01F);
}

TEST_F(PaintTest, ArrowHeads) {
  // Width 2 points: a long arrow's head is max(4w, 10) = 10 long, 0.55 of that each side.
  const auto long_arrow = paint({mark(MarkTool::Arrow, {{0, 0.5F}, {0.1F, 0.5F}})});
  EXPECT_TRUE(has_vertex(long_arrow, 100, 500));
  EXPECT_TRUE(has_vertex(long_arrow, 90, 505.5F));
  EXPECT_TRUE(has_vertex(long_arrow, 90, 494.5F));
  // A short one's head is half its length.
  const auto short_arrow = paint({mark(MarkTool::Arrow, {{0, 0.5F}, {0.01F, 0.5F}})});
  EXPECT_TRUE(has_vertex(short_arrow, 5, 502.75F));
  EXPECT_TRUE(has_vertex(short_arrow, 5, 497.25F));
  // Under a point long: nothing.
  EXPECT_TRUE(paint({mark(MarkTool::Arrow, {{0, 0.5F}, {0.0005F, 0.5F}})}).empty());
}

TEST_F(PaintTest, StickyNotesAndTexts) {
  Mark note = mark(MarkTool::Sticky, {{0.1F, 0.1F}});
  const auto empty_note = colours(paint({note}));
  EXPECT_TRUE(empty_note.contains(IM_COL32(0, 0, 0, 60)));
  EXPECT_TRUE(empty_note.contains(IM_COL32(244, 175, 174, 255)));
  EXPECT_TRUE(empty_note.contains(IM_COL32(0xE5, 0x39, 0x35, 255)));
  Mark text = mark(MarkTool::Text, {{0.1F, 0.1F}});
  EXPECT_TRUE(paint({text}).empty());
  text.text = "Hello";
  const auto drawn = colours(paint({text}));
  EXPECT_EQ(drawn, (std::set<ImU32>{IM_COL32(0, 0, 0, 140), IM_COL32(0xE5, 0x39, 0x35, 255)}));
}

TEST(DrawIcons, TheUndoArcRunsFromRightOverTheTopToTheLeft) {
  const auto arc = collect_arc_points(ImVec2(0, 0), false);
  EXPECT_NEAR(arc.front().x, 7.0F + 5.6F * std::cos(0.35F), 1e-4);
  EXPECT_NEAR(arc.back().x, 7.0F - 5.6F, 1e-3);
  EXPECT_NEAR(arc.back().y, 0.62F * 14.0F, 1e-3);
  const auto mirrored = collect_arc_points(ImVec2(0, 0), true);
  for (std::size_t i = 0; i < arc.size(); ++i) {
    EXPECT_NEAR(mirrored[i].x, 14.0F - arc[i].x, 1e-4);
    EXPECT_EQ(mirrored[i].y, arc[i].y);
  }
}

}  // namespace
}  // namespace zorvik::gui::draw
