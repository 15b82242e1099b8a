// The session window's menus over a real controller session on loopback against the scripted
// host: a shell's paste and text size, a display choice, and a system summary at its extremes.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "loopback_window.hpp"
#include "zk/media/memory_clipboard.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

tc::TerminalOutput output(std::string_view text) {
  return tc::TerminalOutput{std::vector<std::uint8_t>(text.begin(), text.end())};
}

class MenusOverLoopback : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    customize_ = [board = board_](ViewerContext& c) {
      c.open_clipboard = [board] {
        return zk::media::SystemClipboard(std::make_unique<zk::media::MemoryClipboardLayer>(board));
      };
    };
  }
  std::vector<std::string> pasted() const {
    std::vector<std::string> out;
    for (const auto& input : received_of<th::TerminalInput>())
      out.emplace_back(input.data.begin(), input.data.end());
    return out;
  }
  std::shared_ptr<zk::media::MemoryClipboard> board_ =
      std::make_shared<zk::media::MemoryClipboard>();
};

TEST_F(MenusOverLoopback, AShellGetsThePasteBracketedOrPlainAndFewerColumnsForLargerText) {
  board_->text = "a\r\nb\nc";
  host();
  auto w = open();
  ASSERT_TRUE(connected(*w));
  host().send(tc::SessionKind{zk::proto::DeviceKind::Terminal});
  host().send(output("\x1b[?2004h$ "));
  ASSERT_TRUE(
      frames_until(*w, [&] { return w->terminal() && w->terminal()->model.screen_text() == "$"; }));
  click(*w, "📋 Clipboard");
  click(*w, "Paste my clipboard");
  ASSERT_TRUE(frames_until(*w, [&] { return pasted().size() == 1; }));
  EXPECT_EQ(pasted()[0], "\x1b[200~a\r\nb\nc\x1b[201~");

  host().send(output("\x1b[?2004l!"));
  ASSERT_TRUE(frames_until(*w, [&] { return w->terminal()->model.screen_text() == "$ !"; }));
  click(*w, "📋 Clipboard");
  click(*w, "Paste my clipboard");
  ASSERT_TRUE(frames_until(*w, [&] { return pasted().size() == 2; }));
  EXPECT_EQ(pasted()[1], "a\rb\rc");

  ASSERT_TRUE(frames_until(*w, [&] { return !received_of<th::TerminalResize>().empty(); }));
  const std::uint16_t cols = received_of<th::TerminalResize>().back().cols;
  click(*w, "Terminal");
  for (int i = 0; i < 4; ++i)
    click(*w, "Larger text");
  EXPECT_TRUE(
      frames_until(*w, [&] { return received_of<th::TerminalResize>().back().cols < cols; }));
  w->close();
}

TEST_F(MenusOverLoopback, TheSecondOfTwoDisplaysIsAskedForByItsIndex) {
  host();
  auto w = open();
  ASSERT_TRUE(connected(*w));
  host().send(
      tc::DisplayList{{{0, "HDMI-1", 1920, 1080, true}, {1, "DP-2", 2560, 1440, false}}, 0});
  ASSERT_TRUE(frames_until(*w, [&] { return find(*w, "🖵 2").has_value(); }));
  click(*w, "🖵 2");
  ASSERT_TRUE(frames_until(*w, [&] { return !received_of<th::SelectDisplay>().empty(); }));
  EXPECT_EQ(received_of<th::SelectDisplay>().back().index, 1U);
  EXPECT_EQ(w->shown_display(), 1U);
  w->close();
}

TEST_F(MenusOverLoopback, ASummaryAtItsLimitsStillGivesEveryRow) {
  host();
  auto w = open();
  ASSERT_TRUE(connected(*w));
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  zk::proto::SystemSummary facts;
  facts.kernel = "6.1.0";
  facts.arch = "x86_64";
  facts.cpu = "Imaginary";
  facts.cpu_cores = 0;
  facts.memory_total_mb = facts.memory_used_mb = facts.uptime_secs = kMost;
  facts.username = "ann";
  host().send(tc::HostInfo{
      "box", "Linux", {{0, "HDMI-1", 1280, 720, true}}, 0, zk::proto::AccessLevel::Control, facts});
  ASSERT_TRUE(frames_until(*w, [&] { return find(*w, "Actions").has_value(); }));
  frame(*w);
  click(*w, "Actions");
  click(*w, "Remote system info");
  ASSERT_TRUE(frames_until(*w, [&] { return find(*w, "Imaginary (0 threads)").has_value(); }));
  for (const char* value : {"18014398509481984.0 / 18014398509481984.0 GB",
                            "5124095576030431 h 0 min", "1280×720", "ann", "6.1.0"})
    EXPECT_TRUE(find(*w, value)) << value;
  EXPECT_EQ(w->state().kind, ConnectionState::Kind::Connected);
  w->close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
