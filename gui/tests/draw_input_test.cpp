// Pointer input over a picture: frames of pointer responses in, with a driven clock and ids,
// the exact operations out; then the text box on a headless GUI context.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "zorvik/gui/draw/draw_input.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::draw {
namespace {

using namespace std::chrono_literals;
using Event = shell::InputEvent;
using zk::proto::Erase;

// 1000 x 1000 points from the origin: a point's fraction is its position / 1000.
const PictureRect kRect{0, 0, 1000, 1000};
const Instant kStart{std::chrono::seconds(1000)};

struct Frame {
  PointerResponse response;
  // Time since the state was made.
  std::chrono::milliseconds at{0};
};

Frame start_at(float x, float y, std::chrono::milliseconds at = 0ms) {
  Frame f;
  f.response.drag_started = f.response.dragged = true;
  f.response.pointer = f.response.pressed_at = std::array{x, y};
  f.at = at;
  return f;
}
Frame drag_to(float x, float y, std::chrono::milliseconds at = 0ms) {
  Frame f;
  f.response.dragged = true;
  f.response.pointer = std::array{x, y};
  f.at = at;
  return f;
}
Frame stop(std::chrono::milliseconds at = 0ms) {
  Frame f;
  f.response.drag_stopped = true;
  f.at = at;
  return f;
}
Frame click_at(float x, float y) {
  Frame f;
  f.response.clicked = true;
  f.response.pointer = std::array{x, y};
  return f;
}

class DrawInputTest : public ::testing::Test {
 protected:
  DrawSeams seams() {
    return {[this] { return next_id_++; }, [this] { return now_; }};
  }
  DrawTarget target(DrawRights rights = {false, false}) { return {kRect, 0, 1.0F, "You", rights}; }
  std::vector<Annotate> run(DrawState& state, const std::vector<Frame>& frames,
                            const Board& board = {}, DrawRights rights = {false, false}) {
    std::vector<Annotate> ops;
    for (const Frame& f : frames) {
      now_ = kStart + f.at;
      (void)draw_pointer_input(f.response, target(rights), state, board, seams(), ops);
    }
    return ops;
  }
  DrawState fresh(DrawTool tool) {
    DrawState state(kStart);
    state.drawing = true;
    state.tool = tool;
    state.smart_shapes = false;
    return state;
  }
  Mark expected(MarkTool tool, std::vector<PointF> points, std::uint64_t id = 7) {
    Mark m;
    m.id = id;
    m.author = "You";
    m.tool = tool;
    m.color = kDrawColors[0].rgba;
    m.width = tool == MarkTool::Highlighter ? 0.016F : 0.004F;
    m.points = std::move(points);
    return m;
  }

  std::uint64_t next_id_ = 7;
  Instant now_ = kStart;
};

TEST_F(DrawInputTest, ShapesFollowTheDragFromItsStart) {
  struct Case {
    const char* name;
    DrawTool tool;
    std::vector<Frame> frames;
    std::vector<Annotate> want;
  };
  const std::vector<Case> cases{
      {"a line dragged back up and left",
       DrawTool::Line,
       {start_at(500, 500), drag_to(250, 100), stop()},
       {Annotate{expected(MarkTool::Line, {{0.5F, 0.5F}, {0.25F, 0.1F}})}}},
      {"a triangle dragged upwards is upside down",
       DrawTool::Triangle,
       {start_at(500, 500), drag_to(750, 100), stop()},
       {Annotate{expected(MarkTool::Triangle, {{0.5F, 0.1F}, {0.625F, 0.5F}, {0.75F, 0.1F}})}}},
      {"a rectangle that ends where it began still has two points",
       DrawTool::Rectangle,
       {start_at(500, 500), drag_to(500, 500), stop()},
       {Annotate{expected(MarkTool::Rectangle, {{0.5F, 0.5F}, {0.5F, 0.5F}})}}},
      {"an area from the button's press, not the pointer now",
       DrawTool::Area,
       {[] {
          Frame f = start_at(300, 300);
          f.response.pointer = std::array{320.0F, 330.0F};
          return f;
        }(),
        stop()},
       {Annotate{expected(MarkTool::Area, {{0.3F, 0.3F}, {0.32F, 0.33F}})}}},
      {"a drag that leaves the picture sticks to its edge",
       DrawTool::Arrow,
       {start_at(500, 500), drag_to(-50, 1200), stop()},
       {Annotate{expected(MarkTool::Arrow, {{0.5F, 0.5F}, {0.0F, 1.0F}})}}},
      {"a click is no drag and starts nothing", DrawTool::Rectangle, {click_at(500, 500)}, {}},
      {"a shape whose pointer never moved is dropped",
       DrawTool::Ellipse,
       {[] {
          Frame f = start_at(500, 500);
          f.response.dragged = false;
          return f;
        }(),
        stop()},
       {}},
      {"no position, no stroke",
       DrawTool::Pen,
       {[] {
          Frame f = start_at(500, 500);
          f.response.pointer.reset();
          f.response.pressed_at.reset();
          return f;
        }(),
        stop()},
       {}},
      {"pen points that moved more than the step",
       DrawTool::Pen,
       {start_at(0, 0), drag_to(0.5F, 0.5F), drag_to(1, 1), drag_to(2.5F, 0), stop()},
       {Annotate{expected(MarkTool::Pen, {{0, 0}, {0.001F, 0.001F}, {0.0025F, 0}})}}},
  };
  for (const auto& c : cases) {
    next_id_ = 7;
    DrawState state = fresh(c.tool);
    state.redo_stack = {expected(MarkTool::Pen, {{0, 0}}, 99)};
    EXPECT_EQ(run(state, c.frames), c.want) << c.name;
    EXPECT_FALSE(state.stroke) << c.name;
    // A committed mark empties the redo stack; nothing committed leaves it.
    EXPECT_EQ(state.redo_stack.empty(), !c.want.empty()) << c.name;
  }
}

TEST_F(DrawInputTest, AStrokeUnderWayIsPassedOnAtMostEvery50msUnderOneId) {
  DrawState state = fresh(DrawTool::Pen);
  const auto ops = run(state, {start_at(0, 0, 10ms), drag_to(10, 0, 30ms), drag_to(20, 0, 61ms),
                               drag_to(30, 0, 100ms), drag_to(40, 0, 112ms), stop(120ms)});
  const std::vector<Annotate> want{
      Annotate{expected(MarkTool::Pen, {{0, 0}, {0.01F, 0}, {0.02F, 0}})},
      Annotate{expected(MarkTool::Pen, {{0, 0}, {0.01F, 0}, {0.02F, 0}, {0.03F, 0}, {0.04F, 0}})},
      Annotate{expected(MarkTool::Pen, {{0, 0}, {0.01F, 0}, {0.02F, 0}, {0.03F, 0}, {0.04F, 0}})},
  };
  EXPECT_EQ(ops, want);
}

TEST_F(DrawInputTest, SmartShapesTurnOnlyPenStrokesIntoShapes) {
  // Round a box, many points a side.
  std::vector<Frame> frames{start_at(200, 200)};
  const std::array<std::array<float, 2>, 5> corners{
      {{200, 200}, {800, 200}, {800, 600}, {200, 600}, {200, 200}}};
  for (std::size_t side = 0; side < 4; ++side) {
    for (int i = 1; i <= 20; ++i) {
      const float t = static_cast<float>(i) / 20.0F;
      frames.push_back(drag_to(corners[side][0] + (corners[side + 1][0] - corners[side][0]) * t,
                               corners[side][1] + (corners[side + 1][1] - corners[side][1]) * t));
    }
  }
  frames.push_back(stop());
  for (DrawTool tool : {DrawTool::Pen, DrawTool::Highlighter}) {
    next_id_ = 7;
    DrawState state = fresh(tool);
    state.smart_shapes = true;
    const auto ops = run(state, frames);
    ASSERT_EQ(ops.size(), 1U);
    const auto& m = std::get<Mark>(ops.back());
    EXPECT_EQ(m.id, 7U);
    EXPECT_EQ(m.tool, tool == DrawTool::Pen ? MarkTool::Rectangle : MarkTool::Highlighter);
  }
}

TEST_F(DrawInputTest, APenStrokeStopsGrowingAtTheBoardsPointLimit) {
  DrawState state = fresh(DrawTool::Pen);
  std::vector<Frame> frames{start_at(0, 0)};
  for (std::size_t i = 1; i < Board::kMaxPoints + 50; ++i)
    frames.push_back(drag_to(static_cast<float>(i % 2) * 10.0F, static_cast<float>(i % 3)));
  frames.push_back(stop());
  const auto ops = run(state, frames);
  ASSERT_EQ(ops.size(), 1U);
  const Mark& m = std::get<Mark>(ops.back());
  EXPECT_EQ(m.points.size(), Board::kMaxPoints);
  Board board;
  EXPECT_TRUE(board.apply(ops.back()));
}

TEST_F(DrawInputTest, TheEraserTakesTheMarksItPassesOverOwnOnlyUnlessAllowed) {
  Board board;
  for (auto [id, author] :
       {std::pair<std::uint64_t, const char*>{1, "You"}, {2, "Ann"}, {3, "You"}}) {
    Mark m = expected(MarkTool::Line, {{0.1F, 0.5F}, {0.9F, 0.5F}}, id);
    m.author = author;
    if (id == 3) m.display = 1;
    ASSERT_TRUE(board.apply(Annotate{m}));
  }
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    DrawRights rights;
    std::vector<Annotate> want;
  };
  const std::vector<Case> cases{
      {"a session window keeps others' marks",
       {click_at(500, 505)},
       {false, false},
       {Annotate{Erase{{1}}}}},
      {"the person here erases anyone's",
       {click_at(500, 505)},
       {true, true},
       {Annotate{Erase{{1, 2}}}}},
      {"every frame of a drag",
       {drag_to(500, 500), drag_to(600, 500)},
       {true, true},
       {Annotate{Erase{{1, 2}}}, Annotate{Erase{{1, 2}}}}},
      {"nothing there, nothing sent", {click_at(500, 900)}, {true, true}, {}},
      {"only the shown display", {click_at(500, 505)}, {false, false}, {Annotate{Erase{{1}}}}},
  };
  for (const auto& c : cases) {
    DrawState state = fresh(DrawTool::Eraser);
    EXPECT_EQ(run(state, c.frames, board, c.rights), c.want) << c.name;
  }
}

TEST_F(DrawInputTest, TheTextToolsOpenABoxWhereClickedAndAnotherClickMovesIt) {
  DrawState state = fresh(DrawTool::Text);
  EXPECT_TRUE(run(state, {click_at(250, 750)}).empty());
  ASSERT_TRUE(state.typing);
  EXPECT_EQ(state.typing->mark, expected(MarkTool::Text, {{0.25F, 0.75F}}));
  state.typing->text = "lost";
  std::vector<Annotate> ops;
  EXPECT_EQ(draw_pointer_input(click_at(100, 100).response, target(), state, {}, seams(), ops),
            DrawCursor::IBeam);
  EXPECT_EQ(state.typing->mark.points, (std::vector<PointF>{{0.1F, 0.1F}}));
  EXPECT_EQ(state.typing->text, "");
  EXPECT_EQ(state.typing->mark.id, 8U);
  EXPECT_TRUE(ops.empty());
}

TEST(DrawTextBox, SizesColoursAndOutcomes) {
  const PictureRect picture{0, 0, 800, 1000};
  Mark text;
  text.tool = MarkTool::Text;
  for (auto [width, size] : {std::pair{0.002F, 15.0F}, {0.004F, 28.0F}, {0.008F, 56.0F}}) {
    text.width = width;
    EXPECT_NEAR(text_box_font_size(text, picture), size, 1e-3) << width;
  }
  EXPECT_EQ(text_box_font_size(text, PictureRect{0, 0, 100, 100}), 12.0F);
  Mark sticky;
  sticky.tool = MarkTool::Sticky;
  EXPECT_NEAR(text_box_font_size(sticky, picture), 160.0F / 9.0F, 1e-3);

  TextBoxSettings s;
  s.picture = picture;
  s.anchor = {700, 0};
  EXPECT_EQ(text_box_width(s), 120.0F);
  s.anchor = {0, 0};
  EXPECT_EQ(text_box_width(s), 600.0F);
  s.anchor = {400, 0};
  EXPECT_EQ(text_box_width(s), 392.0F);
  s.sticky = true;
  EXPECT_EQ(text_box_width(s), 160.0F);
  EXPECT_EQ(paper_colour(kDrawColors[0].rgba), (Rgba{244, 175, 174, 255}));
  EXPECT_EQ(paper_colour(Rgba{255, 255, 255, 255}), (Rgba{255, 255, 255, 255}));

  auto key = [](int k, int mods = 0, int action = GLFW_PRESS) {
    Event e;
    e.key = k;
    e.mods = mods;
    e.action = action;
    return e;
  };
  struct Case {
    std::vector<Event> events;
    TextBoxOutcome want;
  };
  for (const auto& c : std::vector<Case>{
           {{}, TextBoxOutcome::Typing},
           {{key(GLFW_KEY_ENTER)}, TextBoxOutcome::Commit},
           {{key(GLFW_KEY_KP_ENTER)}, TextBoxOutcome::Commit},
           {{key(GLFW_KEY_ENTER, GLFW_MOD_SHIFT)}, TextBoxOutcome::Typing},
           {{key(GLFW_KEY_ENTER), key(GLFW_KEY_ESCAPE)}, TextBoxOutcome::Cancel},
           {{key(GLFW_KEY_ENTER, 0, GLFW_RELEASE)}, TextBoxOutcome::Typing},
       }) {
    EXPECT_EQ(text_box_outcome(c.events), c.want) << c.events.size();
  }

  for (auto [in, limit, out] : {std::tuple<std::string, std::size_t, std::string>{"abc", 3, "abc"},
                                {"abcd", 3, "abc"},
                                {"a\xC3\xA9", 2, "a"},
                                {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"}}) {
    std::string cut = in;
    cut_to_bytes(cut, limit);
    EXPECT_EQ(cut, out) << in;
  }
}

class DrawTextBoxFrames : public DrawInputTest {
 protected:
  std::vector<Annotate> frame(DrawState& state, std::vector<Event> events) {
    ctx_.make_current();
    ctx_.begin_frame(ImVec2(1280, 1000), 1.0F / 60.0F);
    ImGui::Begin("##picture");
    auto ops = draw_input(PointerResponse{}, target(), state, {}, seams(), events);
    ImGui::End();
    ctx_.end_frame();
    return ops;
  }
  shell::GuiContext ctx_;
};

TEST_F(DrawTextBoxFrames, EnterCommitsTheTrimmedTextAndEscapeDropsIt) {
  Event enter;
  enter.key = GLFW_KEY_ENTER;
  enter.action = GLFW_PRESS;
  Event escape = enter;
  escape.key = GLFW_KEY_ESCAPE;
  struct Case {
    const char* name;
    std::string typed;
    std::vector<Event> events;
    std::vector<Annotate> want;
    bool still_open;
  };
  Mark word = expected(MarkTool::Text, {{0.5F, 0.5F}});
  word.text = "a word";
  word.id = 101;
  const std::vector<Case> cases{
      {"spaces round a word go", "  a word \n", {enter}, {Annotate{word}}, false},
      {"only spaces send nothing", "   ", {enter}, {}, false},
      {"escape wins over enter", "a word", {enter, escape}, {}, false},
      {"no key keeps it open", "a word", {}, {}, true},
  };
  std::uint64_t box = 100;
  for (const auto& c : cases) {
    DrawState state = fresh(DrawTool::Text);
    state.redo_stack = {word};
    // Each box its own, as each new click's mark has its own id.
    Mark typing = expected(MarkTool::Text, {{0.5F, 0.5F}});
    typing.id = ++box;
    state.typing = Typing{typing, c.typed};
    EXPECT_EQ(frame(state, {}), std::vector<Annotate>{}) << c.name;
    EXPECT_EQ(frame(state, c.events), c.want) << c.name;
    EXPECT_EQ(state.typing.has_value(), c.still_open) << c.name;
    EXPECT_EQ(state.redo_stack.empty(), !c.want.empty()) << c.name;
  }
}

}  // namespace
}  // namespace zorvik::gui::draw
