// What the host does with the controller's input, as it reaches the input back end: positions
// on the shown display, wheel notches, held modifiers and the keys that stay here, Ctrl+Alt+Del
// typed, display bounds held back until this session controls, and messages this version
// cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <variant>
#include <vector>

#include "session_harness.hpp"
#include "zk/proto/key.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using zk::proto::Key;

// The input lines that follow `from`, once `count` of them are there.
std::vector<std::string> lines_after(SessionHarness& h, std::size_t from, std::size_t count) {
  EXPECT_TRUE(h.input->wait_lines(from + count)) << "only " << h.input->size() - from;
  return h.input->since(from);
}

HarnessOptions two_displays() {
  HarnessOptions o;
  o.monitors = {
      zk::media::MonitorInfo{1, {0, 0, 64, 48}, true, {}, "left"},
      zk::media::MonitorInfo{2, {1920, 0, 1280, 1024}, false, {}, "right"},
  };
  return o;
}

TEST(SessionDispatch, PointerPositionsLandOnTheChosenDisplayAndOnItsLastPixelAtTheFarEdge) {
  SessionHarness h(two_displays());
  h.start_in_control();
  h.send(th::SelectDisplay{1});
  const auto list = h.inbox.take_until(is<tc::DisplayList>);
  ASSERT_TRUE(list);
  EXPECT_EQ(std::get<tc::DisplayList>(*list).current, 1u);
  ASSERT_EQ(std::get<tc::DisplayList>(*list).displays.size(), 2u);
  // The capture moves to the chosen display before the pointer lands on it.
  ASSERT_TRUE(h.advance_until([&] {
    return h.inbox.count([](const HostToController& m) {
      const auto* f = std::get_if<tc::VideoFrame>(&m);
      return f != nullptr && f->display == 1;
    }) > 0;
  }));

  const std::size_t from = h.input->size();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  h.send(th::PointerMove{-0.5f, 2.0f});
  h.send(th::PointerMove{0.5f, 0.5f});
  h.send(th::PointerMove{1.0f, 0.0f});
  // Not-a-number from the wire never reaches the computer: that message is dropped.
  h.send(th::PointerMove{nan, 0.5f});
  h.send(th::PointerMove{0.0f, 0.0f});
  EXPECT_EQ(lines_after(h, from, 4), (std::vector<std::string>{"move 1920 1023", "move 2560 512",
                                                               "move 3199 0", "move 1920 0"}));

  // A display beyond the list, after a refresh that still finds two, gets no answer.
  h.send(th::SelectDisplay{3});
  h.settle();
  EXPECT_EQ(h.inbox.count(is<tc::DisplayList>), 1u);
}

TEST(SessionDispatch, WheelButtonsAndRelativeMovesGoThroughAsNotches) {
  SessionHarness h;
  h.start_in_control();
  const std::size_t from = h.input->size();
  h.send(th::Scroll{0.5f, -0.5f});
  h.send(th::Scroll{2.4f, 0.0f});
  h.send(th::Scroll{std::numeric_limits<float>::quiet_NaN(), 1.5f});  // dropped
  h.send(th::Scroll{0.0f, 1.5f});
  h.send(th::PointerButton{zk::proto::MouseButton::Right, true});
  h.send(th::PointerButton{zk::proto::MouseButton::Right, false});
  h.send(th::PointerMoveBy{3, -2});
  EXPECT_EQ(lines_after(h, from, 6),
            (std::vector<std::string>{"scroll 1 -1", "scroll 2 0", "scroll 0 2",
                                      "button Right down", "button Right up", "move by 3 -2"}));
}

TEST(SessionDispatch, CtrlShiftEscOpensTheTaskManagerInsteadOfSendingEscape) {
  SessionHarness h;
  h.start_in_control();
  zk::testsupport::LogCapture log;
  std::size_t from = h.input->size();
  // Right Control and left Shift: the Escape press stays here, its release goes.
  h.send(th::KeyEvent{Key::RightControl, true});
  h.send(th::KeyEvent{Key::Shift, true});
  h.send(th::KeyEvent{Key::Escape, true});
  h.send(th::KeyEvent{Key::Escape, false});
  EXPECT_EQ(lines_after(h, from, 3),
            (std::vector<std::string>{"key RightControl down", "key Shift down", "key Escape up"}));
  ASSERT_TRUE(h.advance_until([&] { return h.task_managers.load() == 1; }));
  EXPECT_EQ(log.matching("Ctrl+Shift+Esc: opening Task Manager").size(), 1u);

  // With Alt held as well it is an ordinary Escape.
  from = h.input->size();
  h.send(th::KeyEvent{Key::Alt, true});
  h.send(th::KeyEvent{Key::Escape, true});
  h.send(th::KeyEvent{Key::Escape, false});
  EXPECT_EQ(lines_after(h, from, 3),
            (std::vector<std::string>{"key Alt down", "key Escape down", "key Escape up"}));
  h.settle();
  EXPECT_EQ(h.task_managers.load(), 1);
}

TEST(SessionDispatch, CtrlAltDelIsTypedInOrderWhenTheSystemCannotSendIt) {
  SessionHarness h;
  h.start_in_control();
  const std::size_t from = h.input->size();
  h.send(th::CtrlAltDel{});
  EXPECT_EQ(lines_after(h, from, 6),
            (std::vector<std::string>{"key Control down", "key Alt down", "key Delete down",
                                      "key Delete up", "key Alt up", "key Control up"}));
}

TEST(SessionDispatch, OutOfControlNothingReachesTheComputerAndNewBoundsWaitForControl) {
  SessionHarness h;
  h.start_in_control();
  const std::uint64_t id = h.session_id();
  h.host->take_back_control(id);
  ASSERT_TRUE(h.inbox.take_until(is<tc::Access>));
  h.settle();
  const std::size_t from = h.input->size();
  // Past the first look at the displays, which is only remembered.
  const Instant first_check = h.clock->now() + 3s;
  ASSERT_TRUE(h.advance_until([&] { return h.clock->now() >= first_check; }));

  // A second display appears while this session watches.
  h.screen->set_monitors({zk::media::MonitorInfo{1, {0, 0, 64, 48}, true, {}, "screen"},
                          zk::media::MonitorInfo{2, {64, 0, 32, 48}, false, {}, "second"}});
  ASSERT_TRUE(h.advance_until([&] { return h.inbox.count(is<tc::DisplayList>) > 0; }));

  h.send(th::PointerMove{0.5f, 0.5f});
  h.send(th::KeyEvent{Key::RightControl, true});
  h.send(th::KeyEvent{Key::Shift, true});
  h.send(th::KeyEvent{Key::Escape, true});
  h.send(th::CtrlAltDel{});
  h.send(th::Scroll{0.0f, 1.0f});
  h.settle();
  // The release of everything held when control went is all there is.
  for (const std::string& line : h.input->since(from))
    EXPECT_NE(line.rfind("key", 0), 0u) << line;
  EXPECT_EQ(h.task_managers.load(), 0);
  const std::size_t before_control = h.input->size();

  h.host->give_control(id, std::nullopt);
  ASSERT_TRUE(h.inbox.take_until(is<tc::Access>));
  h.send(th::PointerMove{0.0f, 0.0f});
  // The bounds of both displays first, then the move.
  EXPECT_EQ(lines_after(h, before_control, 2),
            (std::vector<std::string>{"bounds 0,0 96x48", "move 0 0"}));
}

TEST(SessionDispatch, AMessageOfANewerVersionGivesOneDebugLineAndNothingElse) {
  SessionHarness h;
  h.start_in_control();
  h.settle();
  zk::testsupport::LogCapture log;
  const std::size_t messages = h.inbox.all().size();
  const std::size_t input = h.input->size();
  h.send_raw({36, 1, 2, 3});
  h.settle();
  EXPECT_EQ(log.matching("ignoring a message this version does not understand").size(), 1u);
  // Only the Pong of the settling came, besides video.
  std::vector<std::string_view> other;
  const auto all = h.inbox.all();
  for (std::size_t i = messages; i < all.size(); ++i) {
    if (!is<tc::VideoFrame>(all[i]))
      other.push_back(std::visit([](const auto& m) { return m.kName; }, all[i]));
  }
  EXPECT_EQ(other, (std::vector<std::string_view>{"Pong"}));
  EXPECT_EQ(h.input->size(), input);
}

TEST(SessionDispatch, TerminalMessagesAreRefusedAndEchoesAnswered) {
  SessionHarness h;
  h.start();
  h.send(th::TerminalInput{{'l', 's'}});
  h.send(th::TerminalResize{80, 24});
  h.send(th::Ping{42});
  EXPECT_EQ(std::get<tc::Notice>(*h.inbox.take_until(is<tc::Notice>)).text,
            "Not permitted in this session.");
  EXPECT_EQ(std::get<tc::Notice>(*h.inbox.take_until(is<tc::Notice>)).text,
            "Not permitted in this session.");
  EXPECT_EQ(std::get<tc::Pong>(*h.inbox.take_until(is<tc::Pong>)).value, 42u);
}

}  // namespace
}  // namespace zorvik::host::session::testing
