// The input a window's ImGui context takes in one frame: every change of a key or button is
// seen, in order.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "zorvik/gui/shell/imgui_input_batch.hpp"

namespace zorvik::gui::shell {
namespace {

using Kind = InputEvent::Kind;

InputEvent key(int k, int action) {
  return {.kind = Kind::Key, .key = k, .action = action};
}
InputEvent button(int b, int action) {
  return {.kind = Kind::Button, .key = b, .action = action};
}
InputEvent text(char c) {
  return {.kind = Kind::Text, .codepoint = static_cast<std::uint32_t>(c)};
}

TEST(ImguiInputBatch, EachFrameTakesEventsUpToTheSecondChangeOfAnyKeyOrButtonOrAPress) {
  const int bs = GLFW_KEY_BACKSPACE, a = GLFW_KEY_A, left = GLFW_MOUSE_BUTTON_LEFT;
  const InputEvent move{.kind = Kind::PointerMoved, .x = 3, .y = 4};
  struct Case {
    std::string what;
    std::vector<InputEvent> waiting;
    std::vector<std::size_t> frames;  // what each frame takes, until none is left
  };
  const std::vector<Case> cases{
      {"nothing", {}, {}},
      {"a press alone", {key(bs, GLFW_PRESS)}, {1}},
      {"a tap", {key(bs, GLFW_PRESS), key(bs, GLFW_RELEASE)}, {1, 1}},
      {"a release, then the same key again",
       {key(bs, GLFW_RELEASE), key(bs, GLFW_PRESS), key(bs, GLFW_RELEASE), key(bs, GLFW_PRESS)},
       {1, 1, 1, 1}},
      {"two keys held together", {key(a, GLFW_PRESS), key(bs, GLFW_PRESS)}, {2}},
      {"repeats and text never split",
       {key(a, GLFW_PRESS), text('a'), key(a, GLFW_REPEAT), text('a'), key(a, GLFW_REPEAT),
        text('a'), key(a, GLFW_RELEASE)},
       {6, 1}},
      {"a key and a button of the same number are apart",
       {key(0, GLFW_PRESS), button(0, GLFW_RELEASE)},
       {2}},
      {"a modifier held for a click", {key(a, GLFW_PRESS), button(left, GLFW_PRESS)}, {1, 1}},
      {"a quick click between motion, pressed and released where it was",
       {move, button(left, GLFW_PRESS), move, button(left, GLFW_RELEASE), move},
       {2, 2, 1}},
      {"typing right after a click waits for the field it landed on",
       {key(a, GLFW_PRESS), text('a'), key(a, GLFW_RELEASE), button(left, GLFW_PRESS),
        button(left, GLFW_RELEASE), key(bs, GLFW_PRESS), text('b')},
       {2, 1, 1, 1, 2}},
      {"a click right after typing waits for the typing's frame",
       {text('x'), text('y'), move, button(left, GLFW_PRESS), move},
       {3, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> left_over = c.waiting;
    std::vector<std::size_t> frames;
    while (!left_over.empty() && frames.size() < 20) {
      const std::size_t taken = imgui_input_batch(left_over);
      frames.push_back(taken);
      left_over.erase(left_over.begin(), left_over.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    EXPECT_EQ(frames, c.frames) << c.what;
  }
}

}  // namespace
}  // namespace zorvik::gui::shell
