// The session bar's frames without a window, over the scripted control service.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "session_bar_fixture.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::session_bar {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using zk::testsupport::LogCapture;

TEST_F(SessionBarAppTest, BeforeTheFirstStatusItAsksAndDrawsNothing) {
  control_.on("bar", [](const std::string&) { return std::optional<std::string>(); });
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  ASSERT_TRUE(control_.wait_for("board 0"));
  frame();
  EXPECT_TRUE(app_->widgets().empty());
  EXPECT_TRUE(window_->sizes.empty());
  EXPECT_EQ(window_->closes, 0);
}

TEST_F(SessionBarAppTest, PeopleRowsSendTheirExactRequests) {
  host::HostStatus status;
  status.sessions = {person(7, "Ann", "view"), person(8, "Bo", "control"),
                     person(9, "Cy", "files")};
  status.sessions[1].clipboard = true;
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  const auto shown = labels();
  for (const char* label :
       {"Ann watches", "Give control", "📋 Share clipboard", "Bo controls", "Take back control",
        "📋 Clipboard shared", "Cy copies files", "💬 Chat"}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), label), shown.end()) << label;
  }
  // The files-only person has only "Disconnect": three of them, one per person.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Disconnect"), 3);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Give control"), 1);
  // The bar is sized from what it drew and centred at the top.
  ASSERT_EQ(window_->sizes.size(), 1U);
  ASSERT_EQ(window_->positions.size(), 1U);
  EXPECT_FLOAT_EQ(window_->positions[0][0], (1920 - window_->sizes[0][0]) / 2);
  EXPECT_FLOAT_EQ(window_->positions[0][1], -1);
  EXPECT_EQ(window_->exclusions, 1);

  struct Click {
    std::string label;
    std::string line;
  };
  const std::vector<Click> clicks = {
      {"Give control", "bar-control 7 on"},
      {"Take back control", "bar-control 8 off"},
      {"📋 Share clipboard", "bar-clipboard 7 on"},
      {"📋 Clipboard shared", "bar-clipboard 8 off"},
  };
  for (const auto& c : clicks) {
    click(c.label);
    EXPECT_TRUE(control_.wait_for(c.line)) << c.label;
  }
  // The third person's "Disconnect".
  click("Disconnect", 2);
  EXPECT_TRUE(control_.wait_for("disconnect 9"));
}

TEST_F(SessionBarAppTest, ACommandTheHostDoesNotAnswerShowsANoticeForFiveSeconds) {
  host::HostStatus status;
  status.sessions = {person(8, "Bo", "control")};
  set_status(status);
  control_.on("bar-control", [](const std::string&) { return std::optional<std::string>(); });
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  click("Take back control");
  ASSERT_TRUE(control_.wait_for("bar-control 8 off"));
  ASSERT_TRUE(clock_->wait_for_deadline(clock_->now() + host::control::kBarAnswerLimit));
  clock_->advance(host::control::kBarAnswerLimit);
  const std::string notice = "Zorvik did not answer: control was not taken back";
  // The pointer rests on the bar, so it does not fold itself meanwhile.
  const ImVec2 on_bar(app_->state().bar_rect->left + 1, app_->state().bar_rect->top + 1);
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;
       !widget(notice) && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(5ms);
    frame(on_bar);
  }
  EXPECT_TRUE(widget(notice));
  clock_->advance(4900ms);
  frame(on_bar);
  EXPECT_TRUE(widget(notice));
  clock_->advance(100ms);
  frame(on_bar);
  EXPECT_TRUE(app_->state().unfolded);
  EXPECT_FALSE(widget(notice));
}

TEST_F(SessionBarAppTest, AllowTakesNoClickInItsFirstHalfSecond) {
  host::HostStatus status;
  status.sessions = {person(7, "Ann", "view")};
  status.control_questions = {host::ControlQuestion{3, "Ann", false, false},
                              host::ControlQuestion{4, "Bo", true, true}};
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  EXPECT_TRUE(widget("Ann asks to control this computer."));
  EXPECT_TRUE(widget("Bo asks to copy files to and from this computer."));
  EXPECT_TRUE(widget("Allow file access"));
  click("Allow control");
  clock_->advance(499ms);
  click("Allow control");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(control_.count("control-answer 3 yes"), 0U);
  clock_->advance(1ms);
  click("Allow control");
  EXPECT_TRUE(control_.wait_for("control-answer 3 yes"));
  // Refusing needs no wait.
  click("Don't allow", 1);
  EXPECT_TRUE(control_.wait_for("control-answer 4 no"));
  EXPECT_TRUE(app_->state().unfolded);
}

TEST_F(SessionBarAppTest, TheBarEndsWhenTheHostStopsAnsweringWithoutAFarewell) {
  struct Case {
    std::string name;
    ScriptedControl::Answer answer;
  };
  const std::vector<Case> cases = {
      {"not a status", [](const std::string&) { return std::optional<std::string>("[1,2]"); }},
      {"a 49 MiB line",
       [](const std::string&) { return std::optional<std::string>(std::string(49u << 20, 'x')); }},
      {"an empty line", [](const std::string&) { return std::optional<std::string>(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    *window_ = WindowLog{};
    control_.on("bar", c.answer);
    start();
    for (std::uint32_t i = 1; i <= 10; ++i) {
      if (i > 1) next_status_poll();
      ASSERT_TRUE(wait_failures(i));
      if (i < 10) {
        frame();
        EXPECT_EQ(window_->closes, 0) << i;
      }
    }
    frame();
    EXPECT_EQ(window_->closes, 1);
    EXPECT_EQ(log.matching("the host does not answer: the session bar ends").size(), 1U);
    EXPECT_EQ(control_.count("bar-bye"), 0U);
    app_.reset();
  }
}

TEST_F(SessionBarAppTest, NobodyConnectedEndsTheBarWithAFarewell) {
  LogCapture log;
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  EXPECT_EQ(window_->closes, 0);
  clock_->advance(20s);
  frame();
  EXPECT_EQ(window_->closes, 0);
  clock_->advance(1ms);
  frame();
  EXPECT_EQ(window_->closes, 1);
  EXPECT_EQ(control_.count("bar-bye"), 1U);
  EXPECT_EQ(log.matching("nobody is connected any more: the session bar ends").size(), 1U);
  // Later frames only ask to close again.
  frame();
  EXPECT_EQ(window_->closes, 2);
  EXPECT_EQ(control_.count("bar-bye"), 1U);
}

TEST_F(SessionBarAppTest, KeysHeldByAnotherProgramAreLoggedAndTheBarGoesOn) {
  LogCapture log;
  start(true);
  EXPECT_EQ(log.matching("no keys for drawing (Ctrl + Alt + D is taken?): another program holds "
                         "these keys")
                .size(),
            1U);
  ASSERT_TRUE(control_.wait_for("bar"));
}

TEST_F(SessionBarAppTest, TheDrawingKeysToggleOnlyWithSomeoneListed) {
  LogCapture log;
  host::HostStatus status;
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  *presses_ = 1;
  frame();
  EXPECT_FALSE(app_->state().draw.drawing);
  status.sessions = {person(7, "Ann", "view")};
  set_status(status);
  next_status_poll();
  ASSERT_TRUE(wait_sessions(1));
  *presses_ = 2;
  frame();
  EXPECT_FALSE(app_->state().draw.drawing);
  EXPECT_EQ(log.matching("drawing on (its keys)").size(), 1U);
  EXPECT_EQ(log.matching("drawing off (its keys)").size(), 1U);
  *presses_ = 1;
  frame();
  EXPECT_TRUE(app_->state().draw.drawing);
}

TEST_F(SessionBarAppTest, FoldsAfterEightSecondsUnlessThePointerRestsOnIt) {
  host::HostStatus status;
  status.sessions = {person(7, std::string(10000, '\x01'), "view")};
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  ASSERT_TRUE(app_->state().bar_rect);
  const Area bar = *app_->state().bar_rect;
  clock_->advance(8s);
  // Exactly on the edge counts as over the bar.
  frame(ImVec2(bar.left, bar.top));
  EXPECT_TRUE(app_->state().unfolded);
  frame();
  EXPECT_FALSE(app_->state().unfolded);
  // The tab shows the cleaned, cut name; clicking it unfolds the bar for good.
  const std::string tab = "    " + std::string(27, ' ') + "…     ";
  ASSERT_TRUE(widget(tab));
  click(tab);
  EXPECT_TRUE(app_->state().unfolded);
  EXPECT_FALSE(app_->state().fold_at);
  clock_->advance(30s);
  frame();
  EXPECT_TRUE(app_->state().unfolded);
}

TEST_F(SessionBarAppTest, TenThousandPeopleStillMakeAFrame) {
  host::HostStatus status;
  for (std::uint64_t i = 0; i < 10000; ++i)
    status.sessions.push_back(person(i, "P" + std::to_string(i), "view"));
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  ASSERT_EQ(window_->positions.size(), 1U);
  // Wider than the display: pinned to its left edge.
  EXPECT_FLOAT_EQ(window_->positions[0][0], 0);
}

// Names come from the other end of a network connection: whatever they hold, the bar shows
// them as one line of printable text, cut.
TEST_F(SessionBarAppTest, ANameOfTenKilobytesWithControlCharactersIsShownCleanAndCut) {
  std::string name;
  while (name.size() < 10 * 1024)
    name += "Ann\x1b[31m\r\n\t\x7f\xc2\x85\x01";
  host::HostStatus status;
  status.sessions = {person(7, name, "view")};
  status.control_questions = {host::ControlQuestion{3, name, false, false}};
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  auto printable = [](const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto u = static_cast<unsigned char>(text[i]);
      if (u < 0x20 || u == 0x7F) return false;
      if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
        return false;
    }
    return true;
  };
  const std::string row_label = shown_name(name, 32) + " watches";
  ASSERT_TRUE(widget(row_label)) << ::testing::PrintToString(labels());
  EXPECT_TRUE(printable(row_label));
  EXPECT_TRUE(row_label.starts_with("Ann [31m"));
  EXPECT_TRUE(row_label.ends_with("… watches"));
  bool asked = false;
  for (const auto& label : labels()) {
    EXPECT_TRUE(printable(label)) << label.substr(0, 80);
    if (label.ends_with(" asks to control this computer.")) {
      asked = true;
      // Longer than any name the host keeps: cut, so the answers stay on the screen.
      EXPECT_EQ(label, shown_name(name, 64) + " asks to control this computer.");
    }
  }
  EXPECT_TRUE(asked);
  // The buttons of the row are still there to answer with.
  ASSERT_TRUE(widget("Don't allow"));
  click("Don't allow");
  EXPECT_TRUE(control_.wait_for("control-answer 3 no"));
}

TEST_F(SessionBarAppTest, ACommandAnsweredWithSomethingElseLeavesTheStatusAndShowsANotice) {
  struct Case {
    std::string name;
    ScriptedControl::Answer answer;
  };
  const std::vector<Case> cases = {
      {"not a status", [](const std::string&) { return std::optional<std::string>("[1,2]"); }},
      {"a 49 MiB line",
       [](const std::string&) { return std::optional<std::string>(std::string(49u << 20, 'x')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::HostStatus status;
    status.sessions = {person(8, "Bo", "control")};
    set_status(status);
    control_.on("bar-control", c.answer);
    start();
    ASSERT_TRUE(control_.wait_for("bar"));
    wait_stored();
    frame();
    click("Take back control");
    const std::string notice = "Zorvik did not answer: control was not taken back";
    const ImVec2 on_bar(app_->state().bar_rect->left + 1, app_->state().bar_rect->top + 1);
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         !widget(notice) && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(5ms);
      frame(on_bar);
    }
    EXPECT_TRUE(widget(notice));
    // What the bar shows is still the host's own last status.
    EXPECT_TRUE(widget("Take back control"));
    {
      std::lock_guard lock(app_->shared()->mutex);
      ASSERT_TRUE(app_->shared()->status);
      EXPECT_EQ(app_->shared()->status->sessions.size(), 1U);
    }
    app_.reset();
  }
}

TEST_F(SessionBarAppTest, DrawingHereNeedsACompositorAndTheKeysSaySo) {
  LogCapture log;
  auto running = std::make_shared<bool>(false);
  customize_ = [running](BarParts& parts) { parts.compositor = [running] { return *running; }; };
  host::HostStatus status;
  status.sessions = {person(7, "Ann", "view")};
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  EXPECT_FALSE(app_->drawing_possible());
  ASSERT_TRUE(widget("draw-toggle"));
  ASSERT_TRUE(widget("Draw"));
  click("draw-toggle");
  EXPECT_FALSE(app_->state().draw.drawing);
  *presses_ = 1;
  frame();
  EXPECT_FALSE(app_->state().draw.drawing);
  EXPECT_EQ(log.matching("drawing over this screen is not possible here").size(), 1U);
  // A compositor that starts is seen within five seconds; then the button draws.
  *running = true;
  clock_->advance(5s);
  frame();
  EXPECT_TRUE(app_->drawing_possible());
  click("draw-toggle");
  EXPECT_TRUE(app_->state().draw.drawing);
  // And one that goes away ends the drawing.
  *running = false;
  clock_->advance(5s);
  frame();
  EXPECT_FALSE(app_->state().draw.drawing);
}

// A hover pop-up was begun in the frame just drawn.
bool tooltip_shown(const shell::GuiContext& ctx) {
  for (const ImGuiWindow* w : ctx.imgui()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active) return true;
  return false;
}

TEST_F(SessionBarAppTest, HoveringAnyOfItsWidgetsOrItsDrawMenuOpensNoHoverPopUp) {
  host::HostStatus status;
  status.sessions = {person(7, "Ann", "view"), person(8, "Bo", "control")};
  status.sessions[1].clipboard = true;
  status.control_questions = {host::ControlQuestion{3, "Ann", false, true}};
  set_status(status);
  start();
  ASSERT_TRUE(control_.wait_for("bar"));
  wait_stored();
  frame();
  const auto widgets = app_->widgets();
  ASSERT_GT(widgets.size(), 10U);
  for (const auto& [label, at] : widgets) {
    const ImVec2 mid((at.left + at.right) / 2, (at.top + at.bottom) / 2);
    frame(mid);
    frame(mid);
    EXPECT_FALSE(tooltip_shown(ctx_)) << label;
  }
  // The Draw menu's entries, all over it.
  click("Draw");
  frame();
  std::optional<ImRect> menu;
  for (const ImGuiWindow* w : ctx_.imgui()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) != 0 && w->Active) menu = w->Rect();
  ASSERT_TRUE(menu) << "the Draw menu did not open";
  for (float y = menu->Min.y + 4; y < menu->Max.y; y += 12) {
    for (float x = menu->Min.x + 4; x < menu->Max.x; x += 24) {
      frame(ImVec2(x, y));
      ASSERT_FALSE(tooltip_shown(ctx_)) << x << "," << y;
    }
  }
  // What the test looks at is there: with the switch on, a hover text shows.
  ctx_.set_hover_popups(true);
  ctx_.begin_frame(ImVec2(1920, 1080), 1.0F / 60);
  ImGui::Begin("other");
  widgets::tooltip("a hover text");
  ImGui::End();
  ctx_.end_frame();
  EXPECT_TRUE(tooltip_shown(ctx_));
}

}  // namespace
}  // namespace zorvik::gui::session_bar
