// The draw button, the floating palette and the Draw menu as drawn, read back from the frame's
// widget record on a headless GUI context; clicks given to the toolkit as a person gives them.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <functional>
#include <optional>

#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::draw {
namespace {

using widgets::WidgetRecord;
const ImVec2 kNowhere{-FLT_MAX, -FLT_MAX};

Mark mark(std::uint64_t id, std::string author) {
  Mark m;
  m.id = id;
  m.author = std::move(author);
  m.width = 0.004F;
  m.points = {{0.1F, 0.1F}, {0.2F, 0.2F}};
  return m;
}

class DrawWidgetsTest : public ::testing::Test {
 protected:
  using Body = std::function<void()>;

  void frame(const Body& body, ImVec2 pointer = kNowhere, bool down = false) {
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    widgets::FrameRecord record;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("##host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    body();
    ImGui::End();
    ctx_.end_frame();
    widgets_ = record.take();
  }
  std::optional<WidgetRecord> find(std::string_view label) const {
    for (const auto& r : widgets_) {
      if (r.label == label) return r;
    }
    return std::nullopt;
  }
  std::vector<WidgetRecord> of_kind(std::string_view kind) const {
    std::vector<WidgetRecord> out;
    for (const auto& r : widgets_) {
      if (r.kind == kind) out.push_back(r);
    }
    return out;
  }
  void click(const Body& body, std::string_view label) {
    const auto target = find(label);
    ASSERT_TRUE(target) << label;
    const ImVec2 at((target->interact.min_x + target->interact.max_x) / 2.0F,
                    (target->interact.min_y + target->interact.max_y) / 2.0F);
    frame(body, at);
    frame(body, at, true);
    frame(body, at, false);
    frame(body, at);
  }

  shell::GuiContext ctx_;
  std::vector<WidgetRecord> widgets_;
};

TEST_F(DrawWidgetsTest, ThePaletteHasItsRowsAtTheirSizes) {
  DrawState state;
  state.drawing = true;
  Board board;
  std::vector<Annotate> ops;
  const Body body = [&] {
    auto out =
        floating_draw_palette(ctx_, "draw-palette1", ImVec2(100, 100), state, board, "You", {});
    ops.insert(ops.end(), out.begin(), out.end());
  };
  frame(body);
  frame(body);
  const auto buttons = of_kind("button");
  // Close, ten tools, three sizes, Smart, four actions.
  ASSERT_EQ(buttons.size(), 19U);
  const std::vector<std::string> tools{"Pen",   "Highlighter", "Area highlighter", "Line",
                                       "Arrow", "Rectangle",   "Ellipse",          "Triangle",
                                       "Text",  "Eraser"};
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const WidgetRecord& b = buttons[1 + i];
    EXPECT_EQ(b.label, tools[i]);
    EXPECT_EQ(b.rect.max_x - b.rect.min_x, 30.0F);
    EXPECT_EQ(b.rect.max_y - b.rect.min_y, 28.0F);
    EXPECT_EQ(b.selected, i == 0);
  }
  EXPECT_EQ(buttons[1].hover, "Pen (P · 1)");
  EXPECT_EQ(buttons[8].hover, "Triangle (8)");
  EXPECT_EQ(buttons[0].hover, "Stop drawing (Escape, or Right Ctrl + Right Alt + D)");
  // The colour rows fill the width exactly: 8 x 18 + 7 x 2.
  const auto swatches = of_kind("swatch");
  ASSERT_EQ(swatches.size(), 16U);
  EXPECT_EQ(swatches[0].rect.max_x - swatches[0].rect.min_x, 18.0F);
  EXPECT_EQ(swatches[7].rect.max_x - swatches[0].rect.min_x, 158.0F);
  EXPECT_EQ(swatches[0].hover, "Red");
  EXPECT_TRUE(swatches[0].selected);
  const auto handle = find("Draw");
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->rect.max_x - handle->rect.min_x, 132.0F);
  EXPECT_EQ(handle->hover, "Drag to move");
  EXPECT_EQ(find("Thin")->hover, "Thin ([ thinner, ] thicker)");
  EXPECT_EQ(find("Smart")->rect.max_x - find("Smart")->rect.min_x, 62.0F);
  EXPECT_EQ(find("Undo")->hover, "Undo (Ctrl+Z)");
  EXPECT_EQ(find("Redo")->hover, "Redo (Ctrl+Y)");
  // Nothing on the board: every action off.
  for (const char* action :
       {"Undo", "Redo", "Clear my drawings (Delete)", "Clear all drawings (everyone's)"})
    EXPECT_FALSE(find(action)->enabled) << action;
  EXPECT_TRUE(ops.empty());
}

TEST_F(DrawWidgetsTest, TheActionRowFollowsTheBoardTheRedoStackAndTheRights) {
  DrawState state;
  state.drawing = true;
  Board board;
  ASSERT_TRUE(board.apply(Annotate{mark(1, "Ann")}));
  DrawRights rights{false, false};
  std::vector<Annotate> ops;
  const Body body = [&] {
    auto out =
        floating_draw_palette(ctx_, "draw-palette1", ImVec2(100, 100), state, board, "You", rights);
    for (auto& op : out) {
      (void)board.apply(op);
      ops.push_back(op);
    }
  };
  frame(body);
  // Someone else's mark: clear-all only while this side may clear.
  EXPECT_FALSE(find("Undo")->enabled);
  EXPECT_FALSE(find("Clear my drawings (Delete)")->enabled);
  EXPECT_FALSE(find("Clear all drawings (everyone's)")->enabled);
  rights.clear_all = true;
  frame(body);
  EXPECT_TRUE(find("Clear all drawings (everyone's)")->enabled);

  ASSERT_TRUE(board.apply(Annotate{mark(2, "You")}));
  frame(body);
  EXPECT_TRUE(find("Undo")->enabled);
  click(body, "Undo");
  ASSERT_EQ(ops, (std::vector<Annotate>{Annotate{zk::proto::Erase{{2}}}}));
  EXPECT_TRUE(find("Redo")->enabled);
  click(body, "Redo");
  ASSERT_EQ(ops.size(), 2U);
  EXPECT_EQ(ops[1], Annotate{mark(2, "You")});
  EXPECT_FALSE(find("Redo")->enabled);
  click(body, "Clear all drawings (everyone's)");
  EXPECT_EQ(ops.back(), Annotate{zk::proto::Clear{}});
  EXPECT_TRUE(board.marks.empty());
}

TEST_F(DrawWidgetsTest, PaletteClicksChangeTheToolsAndCloseStopsDrawing) {
  DrawState state;
  state.drawing = true;
  state.stroke = mark(5, "You");
  Board board;
  const Body body = [&] {
    (void)floating_draw_palette(ctx_, "draw-palette1", ImVec2(100, 100), state, board, "You", {});
  };
  frame(body);
  // Laid out at its own size from its second frame on.
  frame(body);
  click(body, "Ellipse");
  EXPECT_EQ(state.tool, DrawTool::Ellipse);
  const auto swatch = [&](std::string_view name) {
    for (const auto& r : of_kind("swatch")) {
      if (r.label == name) return r;
    }
    return WidgetRecord{};
  };
  const WidgetRecord blue = swatch("Blue");
  const ImVec2 at((blue.rect.min_x + blue.rect.max_x) / 2, (blue.rect.min_y + blue.rect.max_y) / 2);
  frame(body, at);
  frame(body, at, true);
  frame(body, at, false);
  EXPECT_EQ(state.color, kDrawColors[6].rgba);
  click(body, "Thick");
  EXPECT_EQ(state.size, StrokeSize::Thick);
  click(body, "Smart");
  EXPECT_FALSE(state.smart_shapes);
  click(body, "close");
  EXPECT_FALSE(state.drawing);
  EXPECT_FALSE(state.stroke);
  // Gone on the next frame.
  frame(body);
  EXPECT_TRUE(of_kind("button").empty());
}

TEST_F(DrawWidgetsTest, TheToggleButtonExplainsItselfAndSwitches) {
  struct Case {
    bool enabled, drawing;
    const char* hover;
  };
  for (const Case& c :
       {Case{false, false, kTooOldForDrawing},
        Case{true, false, "Draw over the screen (Right Ctrl + Right Alt + D)"},
        Case{true, true,
             "Drawing is on: click (or press Escape) to control the computer again. The Draw "
             "menu shows the keys for its tools."}}) {
    DrawState state;
    state.drawing = c.drawing;
    const Body body = [&] {
      (void)draw_toggle_button(ctx_, state, c.enabled, kTooOldForDrawing, kViewerDrawKeys);
    };
    frame(body);
    const auto button = find("draw-toggle");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->hover, c.hover);
    EXPECT_EQ(button->enabled, c.enabled);
    EXPECT_EQ(button->selected, c.drawing);
    EXPECT_EQ(button->rect.max_x - button->rect.min_x, 30.0F);
    state.stroke = mark(1, "You");
    click(body, "draw-toggle");
    EXPECT_EQ(state.drawing, c.enabled ? !c.drawing : c.drawing);
    // Switched off: the stroke under way is dropped.
    EXPECT_EQ(state.stroke.has_value(), !(c.enabled && c.drawing));
  }
}

TEST_F(DrawWidgetsTest, TheDrawMenuOffersTenToolsAndTheActions) {
  DrawState state;
  Board board;
  ASSERT_TRUE(board.apply(Annotate{mark(1, "")}));
  std::vector<Annotate> ops;
  DrawRights rights;
  const Body body = [&] {
    auto out = draw_menu(ctx_, state, board, "You", rights);
    ops.insert(ops.end(), out.begin(), out.end());
  };
  frame(body);
  // The grid's columns take their widths from its second frame on.
  frame(body);
  const auto entries = of_kind("selectable");
  // Ten tools in rows of two, then the three sizes.
  ASSERT_EQ(entries.size(), 13U);
  EXPECT_EQ(entries[0].label, "       Pen");
  EXPECT_EQ(entries[0].value, "P · 1");
  EXPECT_EQ(entries[1].rect.min_y, entries[0].rect.min_y);
  EXPECT_GT(entries[2].rect.min_y, entries[0].rect.min_y);
  EXPECT_EQ(entries[9].label, "       Eraser");
  EXPECT_EQ(entries[8].rect.min_y, entries[9].rect.min_y);
  EXPECT_EQ(entries[7].value, "8");
  EXPECT_FALSE(find("       Sticky note"));
  EXPECT_EQ(find("Colour")->hover, "C: the next colour, Shift+C: the one before");
  EXPECT_EQ(of_kind("swatch").size(), 16U);
  EXPECT_EQ(of_kind("swatch")[0].rect.max_x - of_kind("swatch")[0].rect.min_x, 24.0F);
  EXPECT_TRUE(find("Smart shapes")->selected);
  EXPECT_FALSE(find("Undo my last")->enabled);
  EXPECT_FALSE(find("Redo")->enabled);
  EXPECT_FALSE(find("Clear my drawings")->enabled);
  EXPECT_TRUE(find("Clear all drawings")->enabled);

  // Choosing the eraser while drawing is off switches drawing on with it.
  click(body, "       Eraser");
  EXPECT_EQ(state.tool, DrawTool::Eraser);
  EXPECT_TRUE(state.drawing);
  click(body, "Regular");
  click(body, "Thin");
  EXPECT_EQ(state.size, StrokeSize::Thin);
  click(body, "Clear all drawings");
  EXPECT_EQ(ops, (std::vector<Annotate>{Annotate{zk::proto::Clear{}}}));
  // The person here's own marks have the empty author.
  frame([&] { (void)draw_menu(ctx_, state, board, "", rights); });
  EXPECT_TRUE(find("Undo my last")->enabled);
  rights.clear_all = false;
  frame(body);
  EXPECT_FALSE(find("Clear all drawings")->enabled);
}

}  // namespace
}  // namespace zorvik::gui::draw
