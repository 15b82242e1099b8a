// The drawing tools' state, names and keys: the frame's ordered key presses in, the state and
// the operations out, and which presses were taken.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "zorvik/gui/draw/draw_shortcuts.hpp"
#include "zorvik/gui/draw/draw_state.hpp"

namespace zorvik::gui::draw {
namespace {

using Event = shell::InputEvent;
using zk::proto::Erase;

Event press(int key, int mods = 0) {
  Event e;
  e.kind = Event::Kind::Key;
  e.key = key;
  e.action = GLFW_PRESS;
  e.mods = mods;
  return e;
}
Event release(int key, int mods = 0) {
  Event e = press(key, mods);
  e.action = GLFW_RELEASE;
  return e;
}

constexpr int kShift = GLFW_MOD_SHIFT, kCtrl = GLFW_MOD_CONTROL, kAlt = GLFW_MOD_ALT;

Mark mark(std::uint64_t id, std::string author, std::uint32_t display = 0) {
  Mark m;
  m.id = id;
  m.author = std::move(author);
  m.display = display;
  m.width = 0.004F;
  m.color = kDrawColors[0].rgba;
  m.points = {{0.5F, 0.5F}, {0.6F, 0.6F}};
  return m;
}

Board board_of(std::vector<Mark> marks) {
  Board b;
  for (auto& m : marks)
    EXPECT_TRUE(b.apply(Annotate{std::move(m)}));
  return b;
}

TEST(DrawToolTable, NamesShortcutsAndWidthsFollowTheListOrder) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Pen", "P · 1"},     {"Highlighter", "H · 2"}, {"Area highlighter", "B · 3"},
      {"Line", "L · 4"},    {"Arrow", "A · 5"},       {"Rectangle", "R · 6"},
      {"Ellipse", "O · 7"}, {"Triangle", "8"},        {"Text", "T · 9"},
      {"Eraser", "E · 0"}};
  for (std::size_t i = 0; i < kToolOrder.size(); ++i) {
    EXPECT_EQ(draw_tool_name(kToolOrder[i]), expected[i].first) << i;
    EXPECT_EQ(draw_tool_shortcut(kToolOrder[i], i), expected[i].second) << i;
  }
  EXPECT_EQ(draw_tool_name(DrawTool::Sticky), "Sticky note");
  EXPECT_EQ(draw_tool_shortcut(DrawTool::Sticky, 3), "4");
  EXPECT_EQ(draw_tool_name(static_cast<DrawTool>(42)), "Eraser");
  EXPECT_EQ(stroke_width(DrawTool::Highlighter, StrokeSize::Thick), 0.032F);
  EXPECT_EQ(stroke_width(DrawTool::Text, StrokeSize::Thin), 0.002F);
  EXPECT_EQ(mark_tool(DrawTool::Eraser), std::nullopt);
  EXPECT_EQ(mark_tool(DrawTool::Area), MarkTool::Area);
}

TEST(DrawStateOps, UndoRedoAndClearMineWorkOnTheAuthorsMarksOnly) {
  DrawState state;
  Board board = board_of({mark(1, "You"), mark(2, "Ann"), mark(3, "You")});
  EXPECT_TRUE(can_undo(board, "You"));
  EXPECT_FALSE(can_undo(board, "Bob"));
  EXPECT_FALSE(can_redo(state));

  auto first = state.undo_last(board, "You");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Annotate{Erase{{3}}});
  ASSERT_TRUE(board.apply(*first));
  auto second = state.undo_last(board, "You");
  EXPECT_EQ(*second, Annotate{Erase{{1}}});
  ASSERT_TRUE(board.apply(*second));
  EXPECT_EQ(state.undo_last(board, "You"), std::nullopt);

  // The second-to-last mark comes back first, with its old id and author.
  auto back = state.redo_last();
  EXPECT_EQ(*back, Annotate{mark(1, "You")});
  EXPECT_EQ(state.redo_stack.size(), 1U);

  EXPECT_EQ(state.clear_mine(board, "Bob"), std::nullopt);
  EXPECT_EQ(*state.clear_mine(board_of({mark(4, "You"), mark(5, ""), mark(6, "You")}), "You"),
            Annotate{(Erase{{4, 6}})});
  EXPECT_FALSE(can_clear_all(Board{}, {}));
  EXPECT_TRUE(can_clear_all(board, {}));
  EXPECT_FALSE(can_clear_all(board, {true, false}));
}

TEST(DrawStateOps, SwitchingOffDropsTheStrokeAndTheTextBox) {
  DrawState state;
  state.drawing = true;
  state.stroke = mark(1, "You");
  state.typing = Typing{mark(2, "You"), "half"};
  state.set_drawing(true);
  EXPECT_TRUE(state.stroke);
  state.set_drawing(false);
  EXPECT_FALSE(state.drawing);
  EXPECT_FALSE(state.stroke);
  EXPECT_FALSE(state.typing);
}

struct ShortcutCase {
  const char* name;
  std::vector<Event> keys;
  // Before.
  DrawTool tool = DrawTool::Pen;
  std::size_t colour = 0;
  StrokeSize size = StrokeSize::Regular;
  // After.
  DrawTool want_tool = DrawTool::Pen;
  std::size_t want_colour = 0;
  StrokeSize want_size = StrokeSize::Regular;
  bool want_drawing = true;
  bool want_smart = true;
  // Presses left in the list for the GUI and the remote.
  std::size_t left = 0;
};

TEST(DrawShortcuts, KeysChangeTheStateAndAreTakenOut) {
  Event repeat = press(GLFW_KEY_C);
  repeat.action = GLFW_REPEAT;
  const std::vector<ShortcutCase> cases{
      {.name = "shift does not prevent a plain key",
       .keys = {press(GLFW_KEY_P, kShift)},
       .tool = DrawTool::Eraser},
      {.name = "ctrl prevents it",
       .keys = {press(GLFW_KEY_P, kCtrl)},
       .tool = DrawTool::Eraser,
       .want_tool = DrawTool::Eraser,
       .left = 1},
      {.name = "three C in one frame",
       .keys = {press(GLFW_KEY_C), press(GLFW_KEY_C), press(GLFW_KEY_C)},
       .want_colour = 3},
      {.name = "C and shift+C cancel", .keys = {press(GLFW_KEY_C, kShift), press(GLFW_KEY_C)}},
      {.name = "shift+C on red is white", .keys = {press(GLFW_KEY_C, kShift)}, .want_colour = 15},
      {.name = "C on white is red", .keys = {press(GLFW_KEY_C)}, .colour = 15},
      {.name = "a repeat is a press", .keys = {press(GLFW_KEY_C), repeat}, .want_colour = 2},
      {.name = "a release is not a press", .keys = {release(GLFW_KEY_C)}, .left = 1},
      {.name = "] on thick stays",
       .keys = {press(GLFW_KEY_RIGHT_BRACKET)},
       .size = StrokeSize::Thick,
       .want_size = StrokeSize::Thick},
      {.name = "[ on thin stays",
       .keys = {press(GLFW_KEY_LEFT_BRACKET)},
       .size = StrokeSize::Thin,
       .want_size = StrokeSize::Thin},
      {.name = "[ acts once however many",
       .keys = {press(GLFW_KEY_LEFT_BRACKET), press(GLFW_KEY_LEFT_BRACKET)},
       .size = StrokeSize::Thick},
      {.name = "] makes thicker",
       .keys = {press(GLFW_KEY_RIGHT_BRACKET)},
       .want_size = StrokeSize::Thick},
      {.name = "8 is the triangle", .keys = {press(GLFW_KEY_8)}, .want_tool = DrawTool::Triangle},
      {.name = "0 is the eraser", .keys = {press(GLFW_KEY_0)}, .want_tool = DrawTool::Eraser},
      {.name = "the last tool in list order wins",
       .keys = {press(GLFW_KEY_E), press(GLFW_KEY_1)},
       .want_tool = DrawTool::Eraser},
      {.name = "a digit stays when its letter matched",
       .keys = {press(GLFW_KEY_R), press(GLFW_KEY_6)},
       .want_tool = DrawTool::Rectangle,
       .left = 1},
      {.name = "S flips smart shapes", .keys = {press(GLFW_KEY_S)}, .want_smart = false},
      {.name = "escape ends drawing and the rest stays",
       .keys = {press(GLFW_KEY_ESCAPE), press(GLFW_KEY_C)},
       .want_drawing = false,
       .left = 1},
      {.name = "ctrl+alt+D ends drawing",
       .keys = {press(GLFW_KEY_D, kCtrl | kAlt)},
       .want_drawing = false},
      {.name = "ctrl+alt+shift+D too",
       .keys = {press(GLFW_KEY_D, kCtrl | kAlt | kShift)},
       .want_drawing = false},
      {.name = "alt+D is no drawing key", .keys = {press(GLFW_KEY_D, kAlt)}, .left = 1},
      {.name = "other keys are left", .keys = {press(GLFW_KEY_Q), press(GLFW_KEY_F1)}, .left = 2},
  };
  for (const auto& c : cases) {
    DrawState state;
    state.drawing = true;
    state.tool = c.tool;
    state.color = kDrawColors[c.colour].rgba;
    state.size = c.size;
    std::vector<Event> keys = c.keys;
    const auto ops = draw_shortcuts(keys, state, Board{}, "You");
    EXPECT_TRUE(ops.empty()) << c.name;
    EXPECT_EQ(state.tool, c.want_tool) << c.name;
    EXPECT_EQ(color_index(state.color), c.want_colour) << c.name;
    EXPECT_EQ(state.size, c.want_size) << c.name;
    EXPECT_EQ(state.drawing, c.want_drawing) << c.name;
    EXPECT_EQ(state.smart_shapes, c.want_smart) << c.name;
    EXPECT_EQ(keys.size(), c.left) << c.name;
  }
}

struct OpCase {
  const char* name;
  std::vector<Event> keys;
  std::vector<Annotate> want;
  std::size_t left = 0;
};

TEST(DrawShortcuts, UndoRedoAndDeleteGiveTheirOperations) {
  const Board board = board_of({mark(1, "You"), mark(2, "Ann"), mark(3, "You")});
  const Mark undone = mark(9, "You");
  const std::vector<OpCase> cases{
      {"ctrl+shift+Z redoes and does not undo",
       {press(GLFW_KEY_Z, kCtrl | kShift)},
       {Annotate{undone}}},
      {"ctrl+Y redoes", {press(GLFW_KEY_Y, kCtrl)}, {Annotate{undone}}},
      {"ctrl+Z undoes the newest own mark", {press(GLFW_KEY_Z, kCtrl)}, {Annotate{Erase{{3}}}}},
      {"twice in a frame acts once",
       {press(GLFW_KEY_Z, kCtrl), press(GLFW_KEY_Z, kCtrl)},
       {Annotate{Erase{{3}}}}},
      {"with ctrl+shift+Z, ctrl+Y is not checked",
       {press(GLFW_KEY_Y, kCtrl), press(GLFW_KEY_Z, kCtrl | kShift)},
       {Annotate{undone}},
       1},
      {"redo before undo",
       {press(GLFW_KEY_Z, kCtrl), press(GLFW_KEY_Y, kCtrl)},
       {Annotate{undone}, Annotate{Erase{{3}}}}},
      {"delete clears mine", {press(GLFW_KEY_DELETE)}, {Annotate{Erase{{1, 3}}}}},
      {"Z without ctrl is nothing", {press(GLFW_KEY_Z)}, {}, 1},
  };
  for (const auto& c : cases) {
    DrawState state;
    state.drawing = true;
    state.redo_stack = {undone};
    std::vector<Event> keys = c.keys;
    EXPECT_EQ(draw_shortcuts(keys, state, board, "You"), c.want) << c.name;
    EXPECT_EQ(keys.size(), c.left) << c.name;
  }
  DrawState empty;
  empty.drawing = true;
  std::vector<Event> keys{press(GLFW_KEY_Z, kCtrl), press(GLFW_KEY_Y, kCtrl),
                          press(GLFW_KEY_DELETE)};
  EXPECT_TRUE(draw_shortcuts(keys, empty, Board{}, "You").empty());
  EXPECT_TRUE(keys.empty());
}

TEST(DrawShortcuts, NothingActsWhileTypingOrAWidgetHasTheKeyboard) {
  struct Case {
    const char* name;
    bool drawing, typing, taken;
  };
  for (const Case& c :
       {Case{"drawing off", false, false, false}, Case{"text box open", true, true, false},
        Case{"widget focused", true, false, true}}) {
    DrawState state;
    state.drawing = c.drawing;
    if (c.typing) state.typing = Typing{mark(1, "You"), ""};
    std::vector<Event> keys{press(GLFW_KEY_ESCAPE), press(GLFW_KEY_C)};
    EXPECT_TRUE(draw_shortcuts_when_idle(keys, state, Board{}, "You", c.taken).empty()) << c.name;
    EXPECT_EQ(keys.size(), 2U) << c.name;
    EXPECT_EQ(state.drawing, c.drawing) << c.name;
    EXPECT_EQ(state.color, kDrawColors[0].rgba) << c.name;
  }
  DrawState state;
  state.drawing = true;
  std::vector<Event> keys{press(GLFW_KEY_C)};
  (void)draw_shortcuts_when_idle(keys, state, Board{}, "You", false);
  EXPECT_EQ(state.color, kDrawColors[1].rgba);
}

}  // namespace
}  // namespace zorvik::gui::draw
