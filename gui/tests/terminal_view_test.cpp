// The terminal widget on a headless context: fitting, the bytes a frame gives the shell and the
// order of its messages, and where the cells' colours, the cursor and the notice are painted.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/viewer/terminal_view.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace ev = terminal_event;
using shell::GuiContext;

const ImVec2 kDisplay{900, 600};
const TerminalArea kArea{ImVec2(20, 10), ImVec2(800, 500)};

std::string text_of(const TerminalFrame& frame) {
  return std::string(frame.bytes.begin(), frame.bytes.end());
}

struct Painted {
  TerminalFrame frame;
  std::vector<ImDrawVert> vertices;
  float cell_w = 0;
  float cell_h = 0;

  bool has_colour(Colour colour) const {
    const ImU32 want = shell::to_imgui_colour(colour);
    return std::any_of(vertices.begin(), vertices.end(),
                       [&](const ImDrawVert& v) { return v.col == want; });
  }
  // Every vertex of the colour lies in the cell, and there is at least one.
  bool colour_only_in_cell(Colour colour, std::size_t row, std::size_t col) const {
    const ImU32 want = shell::to_imgui_colour(colour);
    const float x0 = kArea.min.x + 4 + static_cast<float>(col) * cell_w;
    const float y0 = kArea.min.y + 4 + static_cast<float>(row) * cell_h;
    bool any = false;
    for (const ImDrawVert& v : vertices) {
      if (v.col != want) continue;
      any = true;
      if (v.pos.x < x0 - 0.5F || v.pos.x > x0 + cell_w + 0.5F || v.pos.y < y0 - 0.5F ||
          v.pos.y > y0 + cell_h + 0.5F)
        return false;
    }
    return any;
  }
};

class TerminalViewTest : public ::testing::Test {
 protected:
  Painted frame(bool may_send, std::vector<TerminalEvent> events = {}, ImVec2 mouse = {5, 5},
                TerminalArea area = kArea, bool window_focused = true) {
    ctx.make_current();
    ImGui::GetIO().MousePos = mouse;
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    ctx.begin_frame(kDisplay, 1.0F / 60);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kDisplay);
    ImGui::Begin("session", nullptr, ImGuiWindowFlags_NoDecoration);
    Painted out;
    out.frame = view.ui(ctx, area, may_send, TerminalUiInput{events, window_focused});
    ImFont* font = ctx.font(shell::FontId{view.font_size, shell::FontFamily::monospace()});
    out.cell_w = font->CalcTextSizeA(view.font_size, FLT_MAX, 0, "M").x;
    out.cell_h = view.font_size;
    const ImDrawList& list = *ImGui::GetWindowDrawList();
    out.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
    ImGui::End();
    ctx.end_frame();
    return out;
  }

  // Two frames, so the monospace font is baked and the model fitted.
  void settle() {
    frame(true);
    frame(true);
  }

  static TerminalEvent key(int k, TerminalModifiers mods = {}) { return ev::Key{k, true, mods}; }

  GuiContext ctx;
  TerminalView view;
};

TEST_F(TerminalViewTest, FitsTheModelAndReportsOnlyChanges) {
  const Painted first = frame(true);
  ASSERT_TRUE(first.frame.resize.has_value());
  const Painted second = frame(true);
  const TerminalSize want = terminal_fit(kArea.size.x, kArea.size.y, second.cell_w, second.cell_h);
  EXPECT_EQ(view.model.size(), want);
  EXPECT_NE(want, (TerminalSize{80, 24}));
  // Less than a cell smaller: no new size.
  TerminalArea smaller = kArea;
  smaller.size.x -= second.cell_w / 2;
  smaller.size.y -= second.cell_h / 2;
  const Painted same = frame(true, {}, {5, 5}, smaller);
  if (terminal_fit(smaller.size.x, smaller.size.y, second.cell_w, second.cell_h) == want) {
    EXPECT_FALSE(same.frame.resize.has_value());
  }
  // A tiny area still has 2 x 2 cells; a huge one at most 1,000 of each.
  EXPECT_EQ(frame(true, {}, {5, 5}, TerminalArea{ImVec2(0, 0), ImVec2(0, 0)}).frame.resize,
            (TerminalSize{2, 2}));
  EXPECT_EQ(frame(true, {}, {5, 5}, TerminalArea{ImVec2(0, 0), ImVec2(1e7F, 1e7F)}).frame.resize,
            (TerminalSize{1000, 1000}));
}

TEST_F(TerminalViewTest, KeysFollowTheShellsCursorMode) {
  settle();
  EXPECT_TRUE(view.has_focus());
  EXPECT_EQ(text_of(frame(true, {key(GLFW_KEY_UP)}).frame), "\x1b[A");
  view.model.feed("\x1b[?1h");
  EXPECT_EQ(text_of(frame(true, {key(GLFW_KEY_UP)}).frame), "\x1bOA");
  EXPECT_EQ(text_of(frame(true, {key(GLFW_KEY_UP, {.ctrl = true})}).frame), "\x1b[1;5A");
  // In order, releases giving nothing.
  const Painted typed =
      frame(true, {ev::Text{"ls", {}}, ev::Key{GLFW_KEY_ENTER, false, {}}, key(GLFW_KEY_ENTER),
                   ev::Text{"x", {.alt = true}}, ev::Copy{}, ev::Cut{}, ev::Paste{"a\r\nb"}});
  EXPECT_EQ(text_of(typed.frame),
            "ls\r\x1bx\x03\x18"
            "a\rb");
  view.model.feed("\x1b[?2004h");
  EXPECT_EQ(text_of(frame(true, {ev::Paste{"a\x1b[201~b"}}).frame), "\x1b[200~a[201~b\x1b[201~");
}

TEST_F(TerminalViewTest, TheResizeGoesBeforeTheBytes) {
  view.focus_request = true;
  const Painted first = frame(true, {key(GLFW_KEY_UP)});
  ASSERT_TRUE(first.frame.resize.has_value());
  std::vector<zk::proto::ControllerToHost> sent;
  send_terminal_frame(first.frame,
                      [&](zk::proto::ControllerToHost m) { sent.push_back(std::move(m)); });
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0], zk::proto::ControllerToHost(zk::proto::to_host::TerminalResize{
                         first.frame.resize->cols, first.frame.resize->rows}));
  EXPECT_EQ(sent[1],
            zk::proto::ControllerToHost(zk::proto::to_host::TerminalInput{{0x1b, '[', 'A'}}));
  // Nothing to say, nothing sent.
  sent.clear();
  send_terminal_frame(frame(true).frame,
                      [&](zk::proto::ControllerToHost m) { sent.push_back(std::move(m)); });
  EXPECT_TRUE(sent.empty());
}

TEST_F(TerminalViewTest, QueryAnswersGoToTheShellWhileItMayBeSent) {
  settle();
  view.model.feed("ab\x1b[6n");
  EXPECT_EQ(text_of(frame(true, {key(GLFW_KEY_TAB)}).frame), "\x1b[1;3R\t");
  view.model.feed("\x1b[6n");
  EXPECT_EQ(text_of(frame(false).frame), "");
  EXPECT_EQ(text_of(frame(true).frame), "");
}

TEST_F(TerminalViewTest, ViewOnlyAndEndedShellsReadNothing) {
  settle();
  for (int i = 0; i < 100; ++i)
    view.model.feed(fmt::format("{}\r\n", i));
  const ImVec2 inside(kArea.min.x + 50, kArea.min.y + 50);
  const Painted view_only = frame(false, {key(GLFW_KEY_A, {.ctrl = true}), ev::Wheel{2}}, inside);
  EXPECT_TRUE(view_only.frame.bytes.empty());
  EXPECT_EQ(view.model.scroll_offset(), 0U);
  EXPECT_TRUE(view_only.has_colour(zk::base::premultiplied(0xDC, 0xE8, 0xE3, kFocusedCursorAlpha)));

  view.shell_end = zk::proto::to_controller::TerminalEnded{0};
  const Painted ended = frame(true, {ev::Text{"x", {}}}, inside);
  EXPECT_TRUE(ended.frame.bytes.empty());
  EXPECT_FALSE(ended.has_colour(zk::base::premultiplied(0xDC, 0xE8, 0xE3, kFocusedCursorAlpha)));
}

TEST_F(TerminalViewTest, FocusComesFromTheWindowAClickOrARequest) {
  // The window without the system's focus: no focus, and the cursor is an outline.
  const Painted unfocused = frame(true, {key(GLFW_KEY_UP)}, {5, 5}, kArea, false);
  EXPECT_FALSE(view.has_focus());
  EXPECT_TRUE(unfocused.frame.bytes.empty());
  EXPECT_TRUE(unfocused.colour_only_in_cell(kTerminalForeground, 0, 0));
  EXPECT_FALSE(
      unfocused.has_colour(zk::base::premultiplied(0xDC, 0xE8, 0xE3, kFocusedCursorAlpha)));
  // A request is taken once.
  view.focus_request = true;
  frame(true, {}, {5, 5}, kArea, false);
  EXPECT_TRUE(view.has_focus());
  EXPECT_FALSE(view.focus_request);
  // A text field of the window takes the keyboard away.
  frame(true, {}, {5, 5}, kArea, false);
  ctx.make_current();
  ctx.begin_frame(kDisplay, 1.0F / 60);
  ImGui::Begin("session");
  ImGui::GetIO().WantTextInput = true;
  (void)view.ui(ctx, kArea, true, TerminalUiInput{{}, true});
  EXPECT_FALSE(view.has_focus());
  ImGui::End();
  ctx.end_frame();
}

TEST_F(TerminalViewTest, TheWheelScrollsBackAndTypingReturns) {
  settle();
  for (int i = 0; i < 100; ++i)
    view.model.feed(fmt::format("{}\r\n", i));
  const std::size_t kept = view.model.scrollback_rows();
  ASSERT_GT(kept, 10U);
  const ImVec2 inside(kArea.min.x + 50, kArea.min.y + 50);
  // Not over the widget: nothing.
  frame(true, {ev::Wheel{1}}, ImVec2(kArea.min.x - 10, kArea.min.y));
  EXPECT_EQ(view.model.scroll_offset(), 0U);
  const Painted back = frame(true, {ev::Wheel{1}, ev::Wheel{1}}, inside);
  EXPECT_TRUE(back.frame.bytes.empty());
  EXPECT_EQ(view.model.scroll_offset(), 6U);
  EXPECT_TRUE(back.has_colour(kScrollNoticeFill));
  EXPECT_FALSE(back.has_colour(zk::base::premultiplied(0xDC, 0xE8, 0xE3, kFocusedCursorAlpha)));
  frame(true, {ev::Wheel{1e6F}}, inside);
  EXPECT_EQ(view.model.scroll_offset(), kept);
  const Painted typed = frame(true, {key(GLFW_KEY_LEFT)}, inside);
  EXPECT_EQ(text_of(typed.frame), "\x1b[D");
  EXPECT_EQ(view.model.scroll_offset(), 0U);
  EXPECT_FALSE(frame(true).has_colour(kScrollNoticeFill));

  // A full-screen program gets arrows instead.
  view.model.feed("\x1b[?1049h");
  EXPECT_EQ(text_of(frame(true, {ev::Wheel{-1}}, inside).frame), "\x1b[B\x1b[B\x1b[B");
}

TEST_F(TerminalViewTest, CellsArePaintedInTheSchemesColours) {
  settle();
  view.model.feed("\x1b[4;11H\x1b[1;31mX\x1b[0m\x1b[6;3H\x1b[41m \x1b[0m\x1b[10;1H");
  const Painted painted = frame(true);
  // Bold red is the bright red, at its own cell only.
  EXPECT_TRUE(painted.colour_only_in_cell(Colour{0xFF, 0x7A, 0x7A, 255}, 3, 10));
  // A red background fills exactly its cell.
  EXPECT_TRUE(painted.colour_only_in_cell(Colour{0xE0, 0x5A, 0x5A, 255}, 5, 2));
  // The focused cursor at row 9, column 0.
  EXPECT_TRUE(painted.colour_only_in_cell(
      zk::base::premultiplied(0xDC, 0xE8, 0xE3, kFocusedCursorAlpha), 9, 0));
  EXPECT_TRUE(painted.has_colour(kTerminalBackground));

  // Hidden cursor: not drawn.
  view.model.feed("\x1b[?25l");
  EXPECT_FALSE(
      frame(true).has_colour(zk::base::premultiplied(0xDC, 0xE8, 0xE3, kFocusedCursorAlpha)));
}

}  // namespace
}  // namespace zorvik::gui::viewer
