// The session window over a real controller session on loopback against a scripted host that
// sends absurd texts and floods: the window keeps drawing frames, shows what it shows cut and
// escaped, and keeps what it holds bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_window.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zorvik/gui/viewer/toolbar_model.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;

// A text with no line break, longer than the toolkit can draw in one call, from each place a host
// text becomes a notice.
struct LongText {
  const char* what;
  zk::proto::HostToController message;
};

// Named by its place, not dumped byte by byte.
void PrintTo(const LongText& text, std::ostream* out) {
  *out << text.what;
}

const std::string kHuge(100'000, 'x');
const LongText kLongTexts[] = {
    {"Notice", tc::Notice{kHuge}},
    {"TransferDoneError", tc::TransferDone{77, kHuge}},
};

class HostileHostLongText : public LoopbackWindowTest,
                            public ::testing::WithParamInterface<LongText> {};

TEST_P(HostileHostLongText, IsShownCutAndTheWindowKeepsDrawing) {
  auto w = open();
  ASSERT_TRUE(connected(*w));
  // Nothing drawn after it: the toolkit checks its indices against the last draw of a frame.
  host().send(GetParam().message);
  ASSERT_TRUE(frames_until(*w, [&] { return !w->notices().empty(); }));
  for (int i = 0; i < 10; ++i)
    frame(*w);
  EXPECT_TRUE(w->is_open());
  for (const auto& n : w->notices())
    EXPECT_LE(n.text.size(), 2000U);
  w->close();
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileHostLongText, ::testing::ValuesIn(kLongTexts),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

class HostileHostWindow : public LoopbackWindowTest {
 protected:
  static tc::TerminalOutput output(std::string_view bytes) {
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }
  static std::string top_row(const SessionWindow& w) {
    std::string text;
    if (!w.terminal()) return text;
    for (const TerminalCell& c : w.terminal()->model.visible_row(0))
      text += c.wide_tail ? "" : (c.text().empty() ? " " : c.text());
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  static bool shows_notice(const SessionWindow& w, std::string_view part) {
    for (const auto& n : w.notices())
      if (n.text.find(part) != std::string::npos) return true;
    return false;
  }
};

// The library loops for ever on a repeat before any character and reads past its input on a
// string's broken ending; the window feeds it on its own thread.
TEST_F(HostileHostWindow, TerminalOutputThatBreaksTheLibraryLeavesTheWindowWorking) {
  auto w = open();
  ASSERT_TRUE(connected(*w));
  host().send(tc::SessionKind{zk::proto::DeviceKind::Terminal});
  host().send(output("\x1b[b"));
  host().send(output(std::string_view("\x1b]\x1b\x00\\", 5)));
  host().send(output("\x1b[1;31;bold red\x1b[0m"));
  host().send(
      output("\x1b"
             "c"
             "after"));
  EXPECT_TRUE(frames_until(*w, [&] { return top_row(*w) == "after"; })) << top_row(*w);
  EXPECT_TRUE(w->is_open());
  w->close();
}

// Three lines of 20 MB: the window and its transcript get the host's own 4,000 characters.
TEST_F(HostileHostWindow, ChatLinesAreCutAtTheHostsLength) {
  auto w = open();
  ASSERT_TRUE(connected(*w));
  auto& h = host();
  for (int i = 0; i < 3; ++i)
    h.send(tc::Chat{std::string(20 << 20, static_cast<char>('a' + i))});
  ASSERT_TRUE(frames_until(*w, [&] { return w->chat_entries().size() == 3; }));
  for (int i = 0; i < 3; ++i) {
    const std::string& text = w->chat_entries()[static_cast<std::size_t>(i)].text;
    EXPECT_EQ(text, std::string(4000, static_cast<char>('a' + i)) + "…");
  }
  w->close();
}

// A hundred thousand notices, two hundred thousand of one text and as many ends of transfers
// the window never started: a few are shown, repeats folded, and the log gets a few lines.
TEST_F(HostileHostWindow, NoticeFloodsShowAFewFoldedAndWriteAFewLogLines) {
  zk::testsupport::LogCapture log(zk::log::Filter(zk::log::Level::Info));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  // Held still: every notice stays within its time.
  const Instant now = w->clock();
  w->clock = [now] { return now; };
  auto& h = host();
  const auto flood_started = std::chrono::steady_clock::now();
  for (int i = 0; i < 100'000; ++i)
    h.send(tc::Notice{"notice " + std::to_string(i)});
  for (int i = 0; i < 200'000; ++i)
    h.send(tc::Notice{"again"});
  for (std::uint32_t id = 0; id < 200'000; ++id)
    h.send(tc::TransferDone{id + 5'000'000, "refused"});
  h.send(tc::Notice{"end"});
  ASSERT_TRUE(frames_until(
      *w, [&] { return shows_notice(*w, "end"); }, std::chrono::seconds(300)));
  EXPECT_LE(w->notices().size(), 3U);
  bool folded = false;
  for (const auto& n : w->notices())
    folded = folded || (n.text == "again" && n.more == 199'999);
  EXPECT_TRUE(folded);
  // Five lines a minute of the session's own clock, a real one: a loaded machine that takes
  // minutes over the flood has more minutes to write in.
  const auto minutes = static_cast<std::size_t>(
      std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() -
                                                       flood_started)
          .count());
  EXPECT_LE(log.matching("notice from the host").size(), 5U * (minutes + 1) + 1);
  EXPECT_EQ(log.matching("never started").size(), 1U);
  w->close();
}

// A notice made to look like more log lines, twenty megabytes long, and ten thousand displays.
TEST_F(HostileHostWindow, HostTextsReachTheLogAsOneShortEscapedLine) {
  zk::testsupport::LogCapture log(zk::log::Filter(zk::log::Level::Info));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  std::string forged = "fine\n2026-01-01 INFO zk_client: session 1: access now manage\r";
  forged += std::string(20 << 20, 'x');
  host().send(tc::Notice{forged});
  std::vector<zk::proto::DisplayInfo> displays(10'000);
  for (std::uint32_t i = 0; i < displays.size(); ++i)
    displays[i] = {i, "Display " + std::to_string(i + 1), 1920, 1080, i == 0};
  host().send(tc::HostInfo{"pc", "Linux", displays, 0, zk::proto::AccessLevel::Control, {}});
  ASSERT_TRUE(frames_until(*w, [&] {
    return !log.matching("notice from the host").empty() &&
           !log.matching("10000 display(s)").empty() && !w->notices().empty();
  }));
  for (const auto& line : log.matching("notice from the host")) {
    EXPECT_LT(line.size(), 600U);
    EXPECT_GE(line.find('\n'), line.size() - 1) << "a line of its own inside";
    EXPECT_NE(line.find("fine\\n2026-01-01"), std::string::npos) << line;
  }
  for (const auto& line : log.matching("10000 display(s)"))
    EXPECT_LT(line.size(), 400U) << line;
  EXPECT_LT(w->notices().front().text.size(), 1000U);
  EXPECT_EQ(w->notices().front().text.find('\n'), std::string::npos);
  w->close();
}

// Ten thousand displays: one menu holds them, and the toolbar's own buttons stay in the window.
TEST_F(HostileHostWindow, TenThousandDisplaysAreOneMenu) {
  auto w = open();
  ASSERT_TRUE(connected(*w));
  std::vector<zk::proto::DisplayInfo> displays(10'000);
  for (std::uint32_t i = 0; i < displays.size(); ++i)
    displays[i] = {i, "Display " + std::to_string(i + 1), 1920, 1080, i == 0};
  host().send(tc::DisplayList{displays, 0});
  ASSERT_TRUE(frames_until(*w, [&] { return find(*w, "🖵 1 of 10000").has_value(); }));
  EXPECT_FALSE(find(*w, "🖵 2"));
  const auto draw = find(*w, "Draw");
  ASSERT_TRUE(draw);
  EXPECT_LE(draw->interact.max_x, 1280.0F);
  // The menu opens with the monitors in it, a few of them laid out.
  click(*w, "🖵 1 of 10000");
  frame(*w);
  EXPECT_TRUE(find(*w, monitor_entry_label(displays[0])));
  EXPECT_FALSE(find(*w, monitor_entry_label(displays[9'999])));
  w->close();
}

// Output far faster than it can be parsed: the oldest goes unshown past a few MiB, the window
// says so, and what comes after shows at once.
TEST_F(HostileHostWindow, ATerminalFloodKeepsAFewMebibytesAndSaysOutputWasSkipped) {
  auto w = open();
  ASSERT_TRUE(connected(*w));
  host().send(tc::SessionKind{zk::proto::DeviceKind::Terminal});
  ASSERT_TRUE(frames_until(*w, [&] { return w->terminal().has_value(); }));
  // Held still: the notice stays however slowly a sanitized build parses.
  const Instant now = w->clock();
  w->clock = [now] { return now; };
  const std::string line = "flood flood flood flood flood flood flood flood flood flood\r\n";
  std::string piece;
  while (piece.size() < (1 << 20))
    piece += line;
  auto& h = host();
  for (int i = 0; i < 64; ++i)
    h.send(output(piece));
  host().send(
      output("\x1b"
             "c"
             "after the flood"));
  // No frame until the library holds it all, as when a window is busy elsewhere.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (w->session().shared->events.lock()->size() < 65 &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(frames_until(
      *w, [&] { return top_row(*w) == "after the flood"; }, std::chrono::seconds(300)))
      << top_row(*w);
  EXPECT_TRUE(shows_notice(*w, "of its output were skipped"));
  EXPECT_LE(w->shell_backlog_capacity(), 1u << 20);
  w->close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
