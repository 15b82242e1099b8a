// A session window's macros without a display: a macro run from the Macros window reaches the
// session's queue as key presses, and View only stops it with no key left down.
#include <gtest/gtest.h>

#include <imgui.h>

#include <boost/asio/io_context.hpp>

#include <cfloat>
#include <map>

#include "headless_window.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;
namespace th = zk::proto::to_host;

class SessionMacrosTest : public HeadlessWindowTest {
 protected:
  void SetUp() override {
    HeadlessWindowTest::SetUp();
    ViewerContext context = viewer_context();
    context.runtime = runtime_.get_executor();
    context.macros = macros_;
    context.settings = floating_toolbar_settings();
    window_ = std::make_unique<SessionWindow>(
        7, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}},
        std::move(context), false, 2, false);
    connections_.sessions.at(0).shared->push_event(
        ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, zk::proto::AccessLevel::Control});
    frame();
    (void)connections_.sent();
  }

  void frame(ImVec2 pointer = kNowhere, bool down = false) {
    HeadlessWindowTest::frame(*window_, pointer, down);
  }

  void click(const std::string& label) {
    for (const auto& w : window_->widgets()) {
      if (w.label != label) continue;
      const ImVec2 mid((w.interact.min_x + w.interact.max_x) / 2,
                       (w.interact.min_y + w.interact.max_y) / 2);
      frame(mid, true);
      frame(mid, false);
      frame();
      return;
    }
    FAIL() << "no widget " << label;
  }

  // Runs the runtime until `count` key messages have come (60 s at most), or for `at_least`.
  std::vector<th::KeyEvent> keys(std::size_t count, std::chrono::milliseconds at_least = 0ms) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    const auto not_before = std::chrono::steady_clock::now() + at_least;
    while (std::chrono::steady_clock::now() < give_up) {
      runtime_.restart();
      runtime_.run_for(5ms);
      for (auto& m : connections_.sent())
        if (auto* k = std::get_if<th::KeyEvent>(&m)) keys_.push_back(*k);
      if (keys_.size() >= count && std::chrono::steady_clock::now() >= not_before) break;
    }
    return keys_;
  }

  boost::asio::io_context runtime_;
  std::shared_ptr<SharedMacros> macros_ = std::make_shared<SharedMacros>();
  std::unique_ptr<SessionWindow> window_;
  std::vector<th::KeyEvent> keys_;
};

TEST_F(SessionMacrosTest, ARunFromTheMacrosWindowTypesItsKeys) {
  macros_->macros = {{"1", "Greet", "Hi"}};
  window_->macros_ui().open = true;
  // The window settles into its size first.
  for (int i = 0; i < 3; ++i)
    frame();
  click("Run");
  using zk::proto::Key;
  const std::vector<th::KeyEvent> want = {{Key::Shift, true},  {Key::H, true}, {Key::H, false},
                                          {Key::Shift, false}, {Key::I, true}, {Key::I, false}};
  EXPECT_EQ(keys(want.size()), want);

  // Problems come as notices.
  window_->run_macro_text("|||BOGUS|||");
  ASSERT_FALSE(window_->notices().empty());
  EXPECT_EQ(window_->notices().back().text, "Unknown key command: BOGUS");

  // An edit in this window is the program's list, marked changed.
  window_->macros_ui().open = true;
  click("Delete");
  EXPECT_TRUE(macros_->macros.empty());
  EXPECT_TRUE(macros_->changed);
}

TEST_F(SessionMacrosTest, ViewOnlyStopsARunAndLeavesNoKeyDown) {
  window_->run_macro_text("x|||DELAY=0.5|||abc");
  // x goes down and up; then the wait.
  keys(2);
  window_->set_view_only(true);
  frame();
  window_->set_view_only(false);
  frame();
  const auto got = keys(2, 1500ms);
  std::map<zk::proto::Key, int> down;
  for (const auto& k : got)
    down[k.key] += k.down ? 1 : -1;
  EXPECT_EQ(got.size(), 2u) << "nothing after the wait";
  for (const auto& [key, n] : down)
    EXPECT_EQ(n, 0) << int(key);
}

}  // namespace
}  // namespace zorvik::gui::viewer
