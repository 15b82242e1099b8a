// The session window's menus worked out without drawing: the Send keys table, the Clipboard
// menu's status text and entries over clipboard states, the Remote system rows and the
// terminal's screen text.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "zorvik/gui/viewer/clipboard_menu.hpp"
#include "zorvik/gui/viewer/remote_system.hpp"
#include "zorvik/gui/viewer/send_keys.hpp"
#include "zorvik/gui/viewer/terminal_model.hpp"
#include "zorvik/gui/viewer/toolbar_model.hpp"

namespace zorvik::gui::viewer {
namespace {

using zk::client::ClipboardState;
using Action = ClipboardMenuAction;

TEST(SendKeysTable, RowsInMenuOrderWithTheirTokens) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : send_keys_table())
    rows.emplace_back(row.label, row.token);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Start / Windows key", "|||WIN|||"},
      {"Escape", "|||ESC|||"},
      {"Print Screen", "|||PRINTSCREEN|||"},
      {"Alt + Print Screen", "|||ALT+PRINTSCREEN|||"},
      {"Menu key", "|||MENU|||"},
      {"-", ""},
      {"Ctrl + C  (copy)", "|||CTRL+C|||"},
      {"Ctrl + V  (paste)", "|||CTRL+V|||"},
      {"Ctrl + X  (cut)", "|||CTRL+X|||"},
      {"Ctrl + Z  (undo)", "|||CTRL+Z|||"},
      {"Ctrl + A  (select all)", "|||CTRL+A|||"},
      {"Ctrl + S  (save)", "|||CTRL+S|||"},
      {"-", ""},
      {"Alt + Tab", "|||ALT+TAB|||"},
      {"Alt + F4", "|||ALT+F4|||"},
      {"Ctrl + Shift + Esc  (task manager)", "|||CTRL+SHIFT+ESC|||"},
      {"Win + D  (show desktop)", "|||WIN+D|||"},
      {"Win + E  (files)", "|||WIN+E|||"},
      {"Win + R  (run)", "|||WIN+R|||"},
      {"Win + L  (lock)", "|||WIN+L|||"},
  };
  EXPECT_EQ(rows, want);
  EXPECT_EQ(function_key_label(1), "F1");
  EXPECT_EQ(function_key_token(12), "|||F12|||");
}

ClipboardState clip(std::uint8_t mode, bool on_demand, bool shares, bool has_clipboard = true,
                    bool rich = true, bool control = true) {
  ClipboardState s;
  s.mode = mode;
  s.host_on_demand = on_demand;
  s.host_shares = shares;
  s.host_has_clipboard = has_clipboard;
  s.rich_formats = rich;
  s.may_control = control;
  return s;
}

constexpr std::uint8_t kOff = zk::client::kClipboardOff, kTo = zk::client::kClipboardToRemote,
                       kFrom = zk::client::kClipboardFromRemote,
                       kBoth = zk::client::kClipboardBothWays;

TEST(ClipboardMenu, StatusTextFollowsTheLinkAndTheMode) {
  struct Case {
    const char* name;
    ClipboardState state;
    std::string want;
  };
  const Case cases[] = {
      {"an older host", clip(kBoth, false, true),
       "Their Zorvik is older: the text is kept in step."},
      {"both ways, sharing, same platform", clip(kBoth, true, true),
       "Kept in step both ways (pictures and formatted text too)."},
      {"both ways, sharing, another platform", clip(kBoth, true, true, true, false),
       "Kept in step both ways (text only: another kind of computer)."},
      {"both ways, not sharing", clip(kBoth, true, false),
       "Ctrl+V there pastes your clipboard (pictures and formatted text too).\nThey do not share "
       "their clipboard with you."},
      {"to remote, no clipboard there", clip(kTo, true, true, false),
       "Ctrl+V there types your clipboard's text (it has no clipboard)."},
      {"to remote, another platform", clip(kTo, true, false, true, false),
       "Ctrl+V there pastes your clipboard (text only: another kind of computer)."},
      {"from remote, sharing", clip(kFrom, true, true), "They share their clipboard with you."},
      {"from remote, not sharing", clip(kFrom, true, false),
       "They do not share their clipboard with you."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clipboard_status_text(c.state), c.want) << c.name;
}

TEST(ClipboardMenu, EntriesPresenceEnablingAndHovers) {
  const ClipboardMenuEntry send{"⬆ Send my clipboard to theirs", true, "", Action::SendMine};
  const ClipboardMenuEntry send_off{"⬆ Send my clipboard to theirs", false,
                                    "While you control the computer", Action::SendMine};
  const ClipboardMenuEntry get{"⬇ Get their clipboard", true, "", Action::GetTheirs};
  const ClipboardMenuEntry get_off{
      "⬇ Get their clipboard", false,
      "Their Zorvik is too old to send its clipboard on demand: it needs 0.41", Action::GetTheirs};
  const ClipboardMenuEntry ask{"🙋 Ask to use their clipboard", true,
                               "The person at the computer decides, as when you ask for control",
                               Action::AskTheirs};
  const ClipboardMenuEntry empty{"✖ Empty both clipboards", true, "", Action::EmptyBoth};
  struct Case {
    const char* name;
    ClipboardState state;
    bool busy;
    std::vector<ClipboardMenuEntry> want;
  };
  const Case cases[] = {
      {"both ways, sharing", clip(kBoth, true, true), false, {send, get, empty}},
      {"an older host: get disabled, never ask",
       clip(kBoth, false, false),
       false,
       {send, get_off, empty}},
      {"a newer host that does not share: ask",
       clip(kBoth, true, false),
       false,
       {send, ask, empty}},
      {"a transfer under way: the usual disabled hovers",
       clip(kBoth, true, true),
       true,
       {send_off, get_off, empty}},
      {"busy with a host that does not share: ask stays",
       clip(kBoth, true, false),
       true,
       {send_off, ask, empty}},
      {"view only", clip(kBoth, true, true, true, true, false), false, {send_off, get, empty}},
      {"from remote: no send", clip(kFrom, true, true), false, {get, empty}},
      {"to remote: no get or ask", clip(kTo, true, false), false, {send, empty}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clipboard_entries(c.state, c.busy), c.want) << c.name;
}

TEST(ClipboardMenu, NoButtonInADesktopSessionWithTheClipboardOff) {
  ToolbarInputs in;
  in.connected = true;
  in.access_level = in.connect_level = 1;
  in.protocol = 18;
  auto has_clipboard = [](const std::vector<ToolbarEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& e) { return e.kind == Entry::Clipboard; });
  };
  EXPECT_TRUE(has_clipboard(toolbar_entries(in)));
  in.clipboard_mode = kOff;
  EXPECT_FALSE(has_clipboard(toolbar_entries(in)));
  in.terminal = true;
  const auto shell = toolbar_entries(in);
  ASSERT_TRUE(has_clipboard(shell));
  const auto entry = std::find_if(shell.begin(), shell.end(),
                                  [](const auto& e) { return e.kind == Entry::Clipboard; });
  EXPECT_EQ(entry->hover,
            "Paste your clipboard into the terminal (Ctrl+V does too), or copy its screen");
  in.terminal = false;
  in.clipboard_mode = kBoth;
  in.compact = true;
  for (const auto& e : toolbar_entries(in)) {
    if (e.kind != Entry::Clipboard) continue;
    EXPECT_EQ(e.label, "📋");
    EXPECT_EQ(e.hover, "The clipboard: send yours, get theirs, or empty both");
  }
}

zk::proto::SystemSummary summary(std::uint64_t used, std::uint64_t total, std::uint64_t uptime,
                                 std::uint32_t cores = 8) {
  zk::proto::SystemSummary s;
  s.kernel = "6.1.0-13-amd64";
  s.arch = "x86_64";
  s.cpu = "Ryzen 7";
  s.cpu_cores = cores;
  s.memory_used_mb = used;
  s.memory_total_mb = total;
  s.uptime_secs = uptime;
  s.username = "ann";
  return s;
}

TEST(RemoteSystem, RowsWithAndWithoutASummary) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  const std::vector<zk::proto::DisplayInfo> two = {{0, "A", 1920, 1080, true},
                                                   {1, "B", 2560, 1440, false}};
  RemoteSystemFacts bare{"office-pc", "Linux (Debian 12)", std::nullopt, two, "AB:CD"};
  EXPECT_EQ(remote_system_rows(bare), (Rows{{"Device", "office-pc"},
                                            {"OS", "Linux (Debian 12)"},
                                            {"Displays", "1920×1080, 2560×1440"},
                                            {"Key fingerprint", "AB:CD"}}));
  RemoteSystemFacts full = bare;
  full.displays.clear();
  full.summary = summary(3277, 8192, 61);
  EXPECT_EQ(remote_system_rows(full), (Rows{{"Device", "office-pc"},
                                            {"OS", "Linux (Debian 12)"},
                                            {"Kernel", "6.1.0-13-amd64"},
                                            {"Architecture", "x86_64"},
                                            {"CPU", "Ryzen 7 (8 threads)"},
                                            {"Memory", "3.2 / 8.0 GB"},
                                            {"Uptime", "0 h 1 min"},
                                            {"User", "ann"},
                                            {"Displays", ""},
                                            {"Key fingerprint", "AB:CD"}}));
  struct Case {
    zk::proto::SystemSummary facts;
    std::string cpu, memory, uptime;
  };
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {summary(3277, 8192, 100 * 3600 + 59), "Ryzen 7 (8 threads)", "3.2 / 8.0 GB", "100 h 0 min"},
      {summary(kMost, kMost, kMost, 0), "Ryzen 7 (0 threads)",
       "18014398509481984.0 / 18014398509481984.0 GB", "5124095576030431 h 0 min"},
  };
  for (const auto& c : cases) {
    full.summary = c.facts;
    const Rows rows = remote_system_rows(full);
    ASSERT_EQ(rows.size(), 10U);
    EXPECT_EQ(rows[4].second, c.cpu);
    EXPECT_EQ(rows[5].second, c.memory);
    EXPECT_EQ(rows[6].second, c.uptime);
  }
}

TEST(TerminalScreenText, VisibleRowsWrappedAlternateAndScrolledBack) {
  struct Case {
    const char* name;
    std::string fed;
    std::size_t scroll_back = 0;
    std::string want;
  };
  std::string fifty;
  for (int i = 0; i < 50; ++i)
    fifty += "line " + std::to_string(i) + "\r\n";
  std::string lines_17_to_40;
  for (int i = 17; i <= 40; ++i) {
    if (i > 17) lines_17_to_40 += '\n';
    lines_17_to_40 += "line " + std::to_string(i);
  }
  std::string lines_27_to_49;
  for (int i = 27; i <= 49; ++i) {
    if (i > 27) lines_27_to_49 += '\n';
    lines_27_to_49 += "line " + std::to_string(i);
  }
  const Case cases[] = {
      {"rows and their trailing blanks", "one\r\ntwo   \r\n\r\n  three", 0, "one\ntwo\n\n  three"},
      {"a wrapped row runs on", std::string(100, 'a') + "\r\nnext", 0,
       std::string(100, 'a') + "\nnext"},
      {"the alternate screen", "main\r\n\x1b[?1049h\x1b[Hfull screen", 0, "full screen"},
      {"back from the alternate screen", "main\r\n\x1b[?1049h\x1b[Hfull\x1b[?1049l", 0, "main"},
      {"live after fifty lines", fifty, 0, lines_27_to_49},
      {"scrolled back ten rows", fifty, 10, lines_17_to_40},
      {"a wrapped row in the scrollback", std::string(90, 'w') + "\r\n" + std::string(30, '\n'), 31,
       std::string(90, 'w')},
      // Rows that only reach the last column end there: a line break followed them.
      {"a full row of = then a line break", std::string(80, '=') + "\r\nnext", 0,
       std::string(80, '=') + "\nnext"},
      {"a full row then the prompt", std::string(78, 'x') + "ab\r\n$", 0,
       std::string(78, 'x') + "ab\n$"},
      {"a coloured blank row", "\x1b[44m\x1b[K\x1b[0m\r\nnext", 0, "\nnext"},
      {"a full row of dashes then a line", std::string(80, '-') + "\r\n" + "ok", 0,
       std::string(80, '-') + "\nok"},
      {"a wrap of 100 characters at the bottom row", std::string(23, '\n') + std::string(100, 'z'),
       0, std::string(22, '\n') + std::string(100, 'z')},
      {"a wrap of 200 characters, then a line", std::string(200, 'q') + "\r\nafter", 0,
       std::string(200, 'q') + "\nafter"},
      {"a wrapped row cleared by the shell", std::string(100, 'c') + "\x1b[H\x1b[2Jfresh", 0,
       "fresh"},
  };
  for (const auto& c : cases) {
    TerminalModel model({80, 24});
    model.feed(c.fed);
    model.set_scroll_offset(c.scroll_back);
    EXPECT_EQ(model.screen_text(), c.want) << c.name;
    // The shell's output comes in any pieces: one byte at a time gives the same.
    TerminalModel bytewise({80, 24});
    for (char b : c.fed)
      bytewise.feed(std::string_view(&b, 1));
    bytewise.set_scroll_offset(c.scroll_back);
    EXPECT_EQ(bytewise.screen_text(), c.want) << c.name << ", byte by byte";
  }
}

}  // namespace
}  // namespace zorvik::gui::viewer
