// Drawing in the session window: the chord and its notices, the keys taken out of the frame's
// input, a drag over the picture reaching the host as marks, the eraser and clear-all kept to
// what the host allows, and a full board. A headless GUI context, session handles without a
// connection, driven clock and ids.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>

#include "fake_sessions.hpp"
#include "zorvik/gui/draw/draw_shortcuts.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;
namespace th = zk::proto::to_host;
using Event = shell::InputEvent;
using zk::proto::Annotate;
using zk::proto::Mark;

Event key(int k, int mods = 0, int action = GLFW_PRESS) {
  return {.kind = Event::Kind::Key, .key = k, .action = action, .mods = mods};
}

Mark mark(std::uint64_t id, std::string author, float y = 0.5F) {
  Mark m;
  m.id = id;
  m.author = std::move(author);
  m.tool = zk::proto::MarkTool::Line;
  m.color = {255, 0, 0, 255};
  m.width = 0.004F;
  m.points = {{0.1F, y}, {0.9F, y}};
  return m;
}

class ViewerDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_.set_window(&frame_); }

  std::unique_ptr<SessionWindow> open() {
    ViewerContext context;
    context.connector = connections_.connector();
    auto settings = std::make_shared<SettingsView>();
    settings->floating_toolbar = true;
    context.settings = settings;
    auto w = std::make_unique<SessionWindow>(
        7, zk::client::ConnectRequest{zk::client::routes::Direct{"10.0.0.9:1", ""}, {}},
        std::move(context), false, 2, false);
    w->clock = [this] { return now_; };
    w->draw_seams = {[this] { return next_id_++; }, [this] { return now_; }};
    w->draw_state().last_stroke_sent = now_;
    return w;
  }

  // A frame as the window loop gives it: the drawing keys taken out first.
  void frame(SessionWindow& w, std::vector<Event> events = {}, ImVec2 pointer = {640, 400},
             bool down = false) {
    w.take_drawing_keys(events);
    frame_.events_ = std::move(events);
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    w.ui(ctx_);
    ctx_.end_frame();
    frame_.events_.clear();
    frame_.chords_.clear();
    now_ += 20ms;
  }

  void connect(SessionWindow& w, std::uint16_t protocol, std::uint8_t level = 1) {
    connections_.sessions.at(0).shared->peer_protocol = protocol;
    connections_.sessions.at(0).shared->push_event(
        ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, level});
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(1280U * 720 * 4, 0x80);
    connections_.sessions[0].shared->publish_picture({pixels, 1, 1280, 720});
    frame(w);
    frame(w);
    (void)connections_.sent();
  }

  void chord(SessionWindow& w) {
    frame_.chords_ = {key(GLFW_KEY_D, GLFW_MOD_CONTROL | GLFW_MOD_ALT)};
    frame(w);
  }

  std::vector<Annotate> annotations() {
    std::vector<Annotate> out;
    for (auto& m : connections_.sent()) {
      if (auto* a = std::get_if<th::Annotate>(&m)) out.push_back(a->annotate);
    }
    return out;
  }

  // A drag over the picture from `from` to `to` in steps, released at the end.
  void drag(SessionWindow& w, ImVec2 from, ImVec2 to, int steps = 8) {
    const Event press{
        .kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_PRESS};
    Event release = press;
    release.action = GLFW_RELEASE;
    frame(w, {}, from);
    frame(w, {press}, from, true);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      frame(w, {}, ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), true);
    }
    frame(w, {release}, to, false);
    frame(w, {}, to, false);
  }

  Connections connections_;
  shell::GuiContext ctx_;
  FakeFrame frame_;
  Instant now_{std::chrono::seconds(500)};
  std::uint64_t next_id_ = 41;
};

TEST_F(ViewerDrawingTest, TheChordSwitchesDrawingWithItsNoticesAndNeedsProtocol14) {
  auto old = open();
  connect(*old, 13);
  chord(*old);
  EXPECT_FALSE(old->draw_state().drawing);
  ASSERT_EQ(old->notices().size(), 1U);
  EXPECT_EQ(old->notices()[0].text,
            "The remote computer's Zorvik is too old for drawing: it needs 0.40 or later.");
  EXPECT_EQ(old->notices()[0].lifetime, 5s);

  connections_ = {};
  auto w = open();
  connect(*w, 14);
  chord(*w);
  EXPECT_TRUE(w->draw_state().drawing);
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text,
            "Drawing. Stop with Escape, Right Ctrl + Right Alt + D, or the palette's ✕.");
  EXPECT_EQ(w->notices()[0].lifetime, 4s);
  // The chord's press is the window's: the frame after still draws.
  frame(*w);
  EXPECT_TRUE(w->draw_state().drawing);
  chord(*w);
  EXPECT_FALSE(w->draw_state().drawing);
}

TEST_F(ViewerDrawingTest, DrawingKeysLeaveTheInputAndNothingReachesTheRemote) {
  auto w = open();
  connect(*w, 18);
  chord(*w);
  std::vector<Event> events{key(GLFW_KEY_C), key(GLFW_KEY_C),
                            key(GLFW_KEY_C), key(GLFW_KEY_C, 0, GLFW_RELEASE),
                            key(GLFW_KEY_R), key(GLFW_KEY_Q)};
  w->take_drawing_keys(events);
  // The releases and the key that is no drawing key stay for the rest of the frame.
  EXPECT_EQ(events.size(), 2U);
  EXPECT_EQ(w->draw_state().color, draw::kDrawColors[3].rgba);
  EXPECT_EQ(w->draw_state().tool, draw::DrawTool::Rectangle);
  frame(*w, events);
  // While drawing, the picture takes no keys for the remote.
  EXPECT_TRUE(connections_.sent().empty());
  frame(*w, {key(GLFW_KEY_ESCAPE)});
  EXPECT_FALSE(w->draw_state().drawing);
}

TEST_F(ViewerDrawingTest, ADragOverThePictureGoesToTheHostAsMarksUnderOneId) {
  auto w = open();
  connect(*w, 18);
  chord(*w);
  w->draw_state().tool = draw::DrawTool::Line;
  drag(*w, ImVec2(400, 300), ImVec2(800, 500));
  const auto sent = annotations();
  ASSERT_GE(sent.size(), 2U);
  for (const auto& op : sent) {
    const Mark& m = std::get<Mark>(op);
    EXPECT_EQ(m.id, 41U);
    EXPECT_EQ(m.author, "You");
    EXPECT_EQ(m.tool, zk::proto::MarkTool::Line);
  }
  const Mark& last = std::get<Mark>(sent.back());
  ASSERT_EQ(last.points.size(), 2U);
  const Rect full = *w->picture_rect();
  EXPECT_NEAR(last.points[0].first, (400 - full.min_x) / full.width(), 1e-4);
  EXPECT_NEAR(last.points[1].second, (500 - full.min_y) / full.height(), 1e-4);
  ASSERT_EQ(w->board().marks.size(), 1U);
  EXPECT_EQ(w->board().marks[0], last);
  // No pointer or button went to the remote.
  for (auto& m : connections_.sent())
    EXPECT_TRUE(std::holds_alternative<th::Annotate>(m));
}

// With the picture at its original size the pointer's place still reaches the remote every
// frame when not drawing; while drawing nothing but the marks does.
TEST_F(ViewerDrawingTest, AtOriginalSizeADragReachesTheRemoteOnlyAsMarks) {
  auto w = open();
  connect(*w, 18);
  w->set_fit(false);
  auto moved_to = [](float x, float y) {
    return Event{.kind = Event::Kind::PointerMoved, .x = x, .y = y};
  };
  frame(*w, {moved_to(500, 300)}, ImVec2(500, 300));
  frame(*w, {moved_to(520, 310)}, ImVec2(520, 310));
  bool moved = false;
  for (auto& m : connections_.sent())
    moved = moved || std::holds_alternative<th::PointerMove>(m);
  EXPECT_TRUE(moved) << "no pointer position while not drawing";
  chord(*w);
  ASSERT_TRUE(w->draw_state().drawing);
  (void)connections_.sent();
  w->draw_state().tool = draw::DrawTool::Line;
  // The pointer's moves come as events too, as the window loop gives them.
  const Event press{
      .kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_PRESS};
  Event release = press;
  release.action = GLFW_RELEASE;
  frame(*w, {moved_to(400, 300)}, ImVec2(400, 300));
  frame(*w, {press}, ImVec2(400, 300), true);
  for (int i = 1; i <= 8; ++i) {
    const float x = 400.0F + 50.0F * static_cast<float>(i),
                y = 300.0F + 25.0F * static_cast<float>(i);
    frame(*w, {moved_to(x, y)}, ImVec2(x, y), true);
  }
  frame(*w, {release}, ImVec2(800, 500), false);
  frame(*w, {moved_to(700, 450)}, ImVec2(700, 450));
  std::size_t marks = 0;
  for (auto& m : connections_.sent()) {
    EXPECT_TRUE(std::holds_alternative<th::Annotate>(m)) << "sent message #" << m.index();
    marks += std::holds_alternative<th::Annotate>(m) ? 1 : 0;
  }
  EXPECT_GE(marks, 2U);
}

TEST_F(ViewerDrawingTest, TheEraserLeavesOthersMarksAndClearAllWaitsForControl) {
  auto w = open();
  connect(*w, 18, 0);
  connections_.sessions[0].shared->push_event(ev::Annotation{Annotate{mark(1, "Ann", 0.5F)}});
  connections_.sessions[0].shared->push_event(ev::Annotation{Annotate{mark(2, "You", 0.5F)}});
  chord(*w);
  EXPECT_FALSE(w->draw_rights().clear_all);
  w->draw_state().tool = draw::DrawTool::Eraser;
  const Rect full = *w->picture_rect();
  const ImVec2 at(full.min_x + full.width() * 0.5F, full.min_y + full.height() * 0.5F);
  frame(*w, {}, at);
  frame(*w, {}, at, true);
  frame(*w, {}, at, false);
  EXPECT_EQ(annotations(), (std::vector<Annotate>{Annotate{zk::proto::Erase{{2}}}}));
  ASSERT_EQ(w->board().marks.size(), 1U);
  EXPECT_EQ(w->board().marks[0].author, "Ann");
  // In control the palette's clear-all is there for everyone's marks.
  connections_.sessions[0].shared->push_event(ev::AccessChanged{std::nullopt, 1});
  frame(*w);
  EXPECT_TRUE(w->draw_rights().clear_all);
}

TEST_F(ViewerDrawingTest, AMarkTheFullBoardRefusesIsNotSentAndSaysSo) {
  auto w = open();
  connect(*w, 18);
  for (std::uint64_t id = 1000; id < 1000 + zk::client::annotate::Board::kMaxMarks; ++id)
    connections_.sessions[0].shared->push_event(ev::Annotation{Annotate{mark(id, "Ann", 0.1F)}});
  frame(*w);
  ASSERT_EQ(w->board().marks.size(), zk::client::annotate::Board::kMaxMarks);
  chord(*w);
  w->draw_state().tool = draw::DrawTool::Rectangle;
  drag(*w, ImVec2(400, 300), ImVec2(800, 500));
  EXPECT_TRUE(annotations().empty());
  std::size_t full = 0;
  for (const auto& n : w->notices()) {
    if (n.text == "The drawing board is full: erase or clear some drawings first.") {
      ++full;
      EXPECT_EQ(n.lifetime, 5s);
    }
  }
  EXPECT_EQ(full, 1U);
}

}  // namespace
}  // namespace zorvik::gui::viewer
