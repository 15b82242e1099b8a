// The session window's Send keys, Macros, Controls, Clipboard and Terminal menus, its screenshot,
// recording and display actions and its Remote system window, as drawn and clicked.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "menu_window.hpp"
#include "zk/client/recording_hooks.hpp"
#include "zk/media/memory_clipboard.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace th = zk::proto::to_host;
namespace ev = zk::client::events;
namespace fs = std::filesystem;

std::vector<zk::proto::DisplayInfo> two_displays() {
  return {{0, "Display 1", 1920, 1080, true}, {1, "Display 2", 2560, 1440, false}};
}

using SendKeysTest = MenuWindowTest;

TEST_F(SendKeysTest, EntriesInOrderEachPlayingItsTokenAndCtrlAltDelAsItsOwnMessage) {
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  click(*w, "Send keys");
  EXPECT_EQ(menu_labels(*w), (std::vector<std::string>{"Ctrl + Alt + Del",
                                                       "Start / Windows key",
                                                       "Escape",
                                                       "Print Screen",
                                                       "Alt + Print Screen",
                                                       "Menu key",
                                                       "Ctrl + C  (copy)",
                                                       "Ctrl + V  (paste)",
                                                       "Ctrl + X  (cut)",
                                                       "Ctrl + Z  (undo)",
                                                       "Ctrl + A  (select all)",
                                                       "Ctrl + S  (save)",
                                                       "Alt + Tab",
                                                       "Alt + F4",
                                                       "Ctrl + Shift + Esc  (task manager)",
                                                       "Win + D  (show desktop)",
                                                       "Win + E  (files)",
                                                       "Win + R  (run)",
                                                       "Win + L  (lock)",
                                                       "Function keys"}));
  EXPECT_EQ(find(*w, "Function keys")->kind, "menu");

  click(*w, "Win + L  (lock)");
  EXPECT_FALSE(find(*w, "Escape")) << "the entry closes the menu";
  click(*w, "Send keys");
  click(*w, "Start / Windows key");

  click(*w, "Send keys");
  click(*w, "Ctrl + Alt + Del");
  std::size_t ctrl_alt_del = 0, keys = 0;
  for (auto& m : connections_.sent()) {
    ctrl_alt_del += std::holds_alternative<th::CtrlAltDel>(m) ? 1 : 0;
    keys += std::holds_alternative<th::KeyEvent>(m) ? 1 : 0;
  }
  EXPECT_EQ(ctrl_alt_del, 1U);
  EXPECT_EQ(keys, 0U);

  click(*w, "Send keys");
  click(*w, "Function keys");
  std::vector<std::string> function_keys;
  for (const auto& label : menu_labels(*w)) {
    if (label.size() <= 3 && label[0] == 'F') function_keys.push_back(label);
  }
  EXPECT_EQ(function_keys, (std::vector<std::string>{"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
                                                     "F9", "F10", "F11", "F12"}));
  click(*w, "F12");
  EXPECT_FALSE(find(*w, "F1")) << "the submenu's entry closes the whole menu";
  EXPECT_FALSE(find(*w, "Escape"));
  EXPECT_EQ(kept_texts(), (std::vector<std::string>{"|||WIN+L|||", "|||WIN|||", "|||F12|||"}));
  EXPECT_TRUE(w->notices().empty());
  w->close();
}

TEST_F(SendKeysTest, MacrosMenuListsTheMacrosAndOpensTheirWindow) {
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  click(*w, "Macros");
  EXPECT_EQ(menu_labels(*w), (std::vector<std::string>{"No macros yet", "Manage macros…"}));
  EXPECT_EQ(find(*w, "No macros yet")->kind, "label");
  click(*w, "Macros");
  EXPECT_FALSE(find(*w, "No macros yet"));

  {
    std::lock_guard lock(macros_->mutex);
    macros_->macros = {
        {"1", "Greet", "hello|||ENTER|||"}, {"2", "Greet", "bye"}, {"3", "Spaces", "   "}};
  }
  click(*w, "Macros");
  EXPECT_EQ(menu_labels(*w),
            (std::vector<std::string>{"Greet", "Greet", "Spaces", "Manage macros…"}));
  EXPECT_EQ(find(*w, "Greet")->hover, "hello|||ENTER|||");
  click(*w, "Greet");
  click(*w, "Macros");
  click(*w, "Spaces");
  EXPECT_EQ(kept_texts(), (std::vector<std::string>{"hello|||ENTER|||", "   "}));
  EXPECT_FALSE(w->macros_ui().open);
  click(*w, "Macros");
  click(*w, "Manage macros…");
  EXPECT_TRUE(w->macros_ui().open);
  // The menu has closed; the Macros window now lists the macros.
  EXPECT_FALSE(find(*w, "Manage macros…"));
  w->close();
}

TEST_F(SendKeysTest, AProblemOfTheMacroTextBecomesATenSecondNotice) {
  auto w = open(direct_request("10.0.0.5:7070"), [](ViewerContext& c) {
    c.spawn_macro = [](MacroRun run) {
      return std::vector<std::string>{"Unknown key command: " + run.text};
    };
  });
  connect(*w, 1, 18);
  click(*w, "Send keys");
  click(*w, "Escape");
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text, "Unknown key command: |||ESC|||");
  EXPECT_EQ(w->notices()[0].lifetime, 10s);
  w->close();
}

using ControlsTest = MenuWindowTest;

TEST_F(ControlsTest, RelativeMouseNeedsProtocolSevenAndLeavesANotice) {
  auto old = open(direct_request("10.0.0.5:7070"));
  connect(*old, 1, 6);
  click(*old, "Controls");
  const auto disabled = find(*old, "Relative mouse (for games)", "checkbox");
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(disabled->enabled);
  EXPECT_EQ(disabled->hover, "The remote computer needs Zorvik 0.17.0 or later.");
  EXPECT_TRUE(find(*old,
                   "Click the screen to lock the pointer; release it with Right Ctrl + "
                   "Right Alt + M."));
  old->close();

  auto w = open(direct_request("10.0.0.6:7070"));
  connect(*w, 1, 18, 1);
  click(*w, "Controls");
  EXPECT_EQ(menu_labels(*w), (std::vector<std::string>{
                                 "Mouse",
                                 "Relative mouse (for games)",
                                 "Click the screen to lock the pointer; release it with Right "
                                 "Ctrl + Right Alt + M.",
                                 "Hide my mouse pointer",
                                 "Keyboard",
                                 "Send keys as single presses",
                                 "Hold a key down when it is held for a second",
                                 "These also change Settings > Remote keyboard.",
                             }))
      << "no PowerToys switch before the host tells its state";
  EXPECT_TRUE(find(*w, "Relative mouse (for games)")->enabled);
  click(*w, "Relative mouse (for games)");
  EXPECT_TRUE(w->relative_mouse());
  EXPECT_FALSE(find(*w, "Mouse")) << "the change closes the menu";
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text,
            "Relative mouse is on: click the remote screen to lock the pointer. Release it with "
            "Right Ctrl + Right Alt + M.");
  EXPECT_EQ(w->notices()[0].lifetime, 10s);
  click(*w, "Controls");
  click(*w, "Relative mouse (for games)");
  EXPECT_FALSE(w->relative_mouse());
  EXPECT_FALSE(w->pointer_locked());
  EXPECT_EQ(w->notices().size(), 1U) << "switching it off says nothing";

  click(*w, "Controls");
  click(*w, "Hide my mouse pointer");
  EXPECT_TRUE(w->hide_pointer());
  ASSERT_EQ(w->notices().size(), 2U);
  EXPECT_EQ(w->notices()[1].text,
            "Your mouse pointer is hidden over the remote screen. Show it again with Right Ctrl + "
            "Right Alt + M.");
  w->close();
}

TEST_F(ControlsTest, KeyboardModesAreSharedAndMarkedWhileTheMenuStaysOpen) {
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  click(*w, "Controls");
  auto hold = find(*w, "Hold a key down when it is held for a second");
  ASSERT_TRUE(hold);
  EXPECT_FALSE(hold->enabled);
  EXPECT_EQ(hold->hover, "Only with single presses");
  click(*w, "Send keys as single presses");
  EXPECT_TRUE(key_modes_->single_key_presses);
  EXPECT_FALSE(key_modes_->hold_long_presses);
  EXPECT_TRUE(key_modes_->changed);
  hold = find(*w, "Hold a key down when it is held for a second");
  ASSERT_TRUE(hold) << "the menu stays open";
  EXPECT_TRUE(hold->enabled);
  EXPECT_EQ(hold->hover,
            "A key you keep holding for a second is then held on the remote computer too, so it "
            "repeats there.");
  click(*w, "Hold a key down when it is held for a second");
  EXPECT_TRUE(key_modes_->hold_long_presses);
  // Single presses off again: the hold mode is kept, shown disabled.
  click(*w, "Send keys as single presses");
  EXPECT_FALSE(key_modes_->single_key_presses);
  EXPECT_TRUE(key_modes_->hold_long_presses);
  EXPECT_TRUE(find(*w, "Hold a key down when it is held for a second")->selected);
  EXPECT_FALSE(find(*w, "Hold a key down when it is held for a second")->enabled);
  w->close();
}

TEST_F(ControlsTest, PowerToysChoiceIsSentAgainAfterAReconnectionReportingFollow) {
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  EXPECT_FALSE(w->powertoys_skip());
  connections_.sessions.at(0).shared->push_event(ev::PowerToysSkip{false});
  frame(*w);
  click(*w, "Controls");
  const auto toggle = find(*w, "Skip the remote computer's PowerToys remaps", "checkbox");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->selected);
  click(*w, "Skip the remote computer's PowerToys remaps");
  const auto skips = sent_of<th::SkipKeyRemaps>();
  ASSERT_EQ(skips.size(), 1U);
  EXPECT_TRUE(skips[0].skip);
  EXPECT_EQ(w->powertoys_choice(), true);
  EXPECT_TRUE(find(*w, "Skip the remote computer's PowerToys remaps")) << "the menu stays open";

  // A reconnection: unknown until the new host tells; it follows, the window's choice is sent.
  w->password_input() = "again";
  w->confirm_password();
  frame(*w);
  ASSERT_EQ(connections_.sessions.size(), 2U);
  EXPECT_FALSE(w->powertoys_skip());
  connect(*w, 1, 18, 1);
  connections_.sessions.at(1).shared->push_event(ev::PowerToysSkip{false});
  frame(*w);
  const auto again = sent_of<th::SkipKeyRemaps>(1);
  ASSERT_EQ(again.size(), 1U);
  EXPECT_TRUE(again[0].skip);
  EXPECT_EQ(w->powertoys_skip(), true);
  // A report that matches the choice sends nothing.
  connections_.sessions.at(1).shared->push_event(ev::PowerToysSkip{true});
  frame(*w);
  EXPECT_TRUE(sent_of<th::SkipKeyRemaps>(1).empty());
  w->close();
}

using ClipboardMenuTest = MenuWindowTest;

TEST_F(ClipboardMenuTest, DesktopFormHandsTheChosenActionToTheWorker) {
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  auto set = [&](auto change) {
    auto state = connections_.sessions.at(0).shared->clipboard_state.lock();
    state->host_on_demand = state->host_shares = state->host_has_clipboard = true;
    state->rich_formats = state->may_control = true;
    change(*state);
  };
  set([](zk::client::ClipboardState&) {});
  frame(*w);
  ASSERT_TRUE(find(*w, "📋 Clipboard", "menu"));
  EXPECT_EQ(find(*w, "📋 Clipboard")->hover, "The clipboard: send yours, get theirs, or empty both");
  click(*w, "📋 Clipboard");
  EXPECT_EQ(menu_labels(*w),
            (std::vector<std::string>{"Kept in step both ways (pictures and formatted text too).",
                                      "⬆ Send my clipboard to theirs", "⬇ Get their clipboard",
                                      "✖ Empty both clipboards"}));
  // Each action closes the drop-down, so the notice it leads to is not hidden behind it.
  click(*w, "⬆ Send my clipboard to theirs");
  EXPECT_EQ(menu_labels(*w), std::vector<std::string>{});
  click(*w, "📋 Clipboard");
  click(*w, "✖ Empty both clipboards");
  EXPECT_EQ(menu_labels(*w), std::vector<std::string>{});
  std::vector<std::uint8_t> actions;
  while (auto r = connections_.clipboard.at(0).try_pop()) {
    if (auto* a = std::get_if<zk::client::clipboard_requests::Action>(&*r))
      actions.push_back(a->action);
  }
  EXPECT_EQ(actions, (std::vector<std::uint8_t>{0, 2}));

  // Under way: send and get disabled, with their usual hovers.
  set([&](zk::client::ClipboardState& s) {
    s.progress = zk::client::ClipboardProgress{"Sending your clipboard", 0, 10, now_};
  });
  frame(*w);
  frame(*w);
  click(*w, "📋 Clipboard");
  EXPECT_FALSE(find(*w, "⬆ Send my clipboard to theirs")->enabled);
  EXPECT_EQ(find(*w, "⬇ Get their clipboard")->hover,
            "Their Zorvik is too old to send its clipboard on demand: it needs 0.41");
  click(*w, "⬆ Send my clipboard to theirs");
  EXPECT_FALSE(connections_.clipboard.at(0).try_pop());

  // Off: no button at all.
  set([](zk::client::ClipboardState& s) { s.mode = zk::client::kClipboardOff; });
  frame(*w);
  frame(*w);
  EXPECT_FALSE(find(*w, "📋 Clipboard"));
  w->close();
}

class TerminalMenusTest : public MenuWindowTest {
 protected:
  // A shell session whose clipboard here holds `text` (or nothing).
  std::unique_ptr<SessionWindow> shell(std::optional<std::string> text) {
    board_->text = std::move(text);
    auto w = open(direct_request("10.0.0.5:7070"), [this](ViewerContext& c) {
      c.open_clipboard = [board = board_] {
        return zk::media::SystemClipboard(std::make_unique<zk::media::MemoryClipboardLayer>(board));
      };
    });
    connect(*w, 1, 18);
    connections_.sessions.at(0).shared->push_event(ev::SessionKind{1});
    frame(*w);
    frame(*w);
    return w;
  }
  void output(SessionWindow& w, std::string bytes) {
    connections_.sessions.at(0).shared->push_event(
        ev::ShellOutput{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    frame(w);
  }
  std::vector<std::string> pasted() {
    std::vector<std::string> out;
    for (const auto& input : sent_of<th::TerminalInput>())
      out.emplace_back(input.data.begin(), input.data.end());
    return out;
  }
  std::shared_ptr<zk::media::MemoryClipboard> board_ =
      std::make_shared<zk::media::MemoryClipboard>();
};

TEST_F(TerminalMenusTest, PasteGoesToTheShellBracketedOrWithCarriageReturns) {
  auto w = shell("a\r\nb\nc");
  ASSERT_TRUE(w->terminal());
  ASSERT_TRUE(find(*w, "📋 Clipboard"));
  EXPECT_EQ(find(*w, "📋 Clipboard")->hover,
            "Paste your clipboard into the terminal (Ctrl+V does too), or copy its screen");
  (void)connections_.sent();
  struct Case {
    const char* name;
    std::string mode;
    std::string clipboard;
    std::string want;
  };
  const Case cases[] = {
      {"bracketed", "\x1b[?2004h", "a\r\nb\nc", "\x1b[200~a\r\nb\nc\x1b[201~"},
      {"a pasted end marker loses its escape", "\x1b[?2004h", "x\x1b[201~y",
       "\x1b[200~x[201~y\x1b[201~"},
      {"plain", "\x1b[?2004l", "a\r\nb\nc", "a\rb\rc"},
  };
  for (const auto& c : cases) {
    output(*w, c.mode);
    board_->text = c.clipboard;
    click(*w, "📋 Clipboard");
    EXPECT_EQ(menu_labels(*w),
              (std::vector<std::string>{"Paste my clipboard", "Copy the screen's text"}));
    click(*w, "Paste my clipboard");
    EXPECT_FALSE(find(*w, "Paste my clipboard")) << c.name;
    EXPECT_EQ(pasted(), std::vector<std::string>{c.want}) << c.name;
  }
  w->close();
}

TEST_F(TerminalMenusTest, AClipboardWithoutTextGivesAFiveSecondNoticeAndSendsNothing) {
  auto w = shell(std::nullopt);
  (void)connections_.sent();
  click(*w, "📋 Clipboard");
  click(*w, "Paste my clipboard");
  EXPECT_TRUE(pasted().empty());
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text, "Your clipboard has no text.");
  EXPECT_EQ(w->notices()[0].lifetime, 5s);
  w->close();
}

TEST_F(TerminalMenusTest, TerminalMenuCopiesTheScreenSizesTheTextAndOpensRemoteSystem) {
  auto w = shell(std::nullopt);
  output(*w, "hello\r\nworld");
  ASSERT_TRUE(find(*w, "⌨ Terminal", "label"));
  EXPECT_EQ(find(*w, "⌨ Terminal")->hover,
            "A command line on the remote computer (a shell, as with SSH), not its desktop");
  EXPECT_FALSE(find(*w, "Actions"));
  click(*w, "Terminal");
  EXPECT_EQ(menu_labels(*w),
            (std::vector<std::string>{"Copy all text", "Larger text", "Smaller text",
                                      "Remote system info", "Ctrl+C interrupts, Ctrl+V pastes."}));
  click(*w, "Copy all text");
  EXPECT_FALSE(find(*w, "Larger text"));
  ctx_.make_current();
  EXPECT_STREQ(ImGui::GetClipboardText(), "hello\nworld");
  click(*w, "📋 Clipboard");
  ImGui::SetClipboardText("");
  click(*w, "Copy the screen's text");
  ctx_.make_current();
  EXPECT_STREQ(ImGui::GetClipboardText(), "hello\nworld");

  EXPECT_EQ(w->terminal()->font_size, 16.0F);
  const std::uint16_t cols = w->terminal()->model.size().cols;
  (void)connections_.sent();
  click(*w, "Terminal");
  for (int i = 0; i < 17; ++i)
    click(*w, "Larger text");
  EXPECT_EQ(w->terminal()->font_size, 32.0F);
  const auto resized = sent_of<th::TerminalResize>();
  ASSERT_FALSE(resized.empty());
  EXPECT_LT(resized.back().cols, cols) << "larger text, fewer columns for the shell";
  for (int i = 0; i < 25; ++i)
    click(*w, "Smaller text");
  EXPECT_EQ(w->terminal()->font_size, 8.0F);
  EXPECT_TRUE(find(*w, "Smaller text")) << "the size entries leave the menu open";

  click(*w, "Remote system info");
  EXPECT_TRUE(w->show_system_info());
  EXPECT_TRUE(find(*w, "Device", "label"));
  EXPECT_TRUE(find(*w, "test-pc", "label"));
  EXPECT_TRUE(find(*w, "AB:CD", "label"));
  w->close();
}

using CaptureTest = MenuWindowTest;

TEST_F(CaptureTest, ScreenshotsNameTheirFileOrTheErrorWithItsCause) {
  zk::testsupport::TempDir dir;
  settings_->capture_folders.set({dir.path() / "shots", dir.path() / "videos"});
  fs::create_directories(dir.path() / "shots");
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  click(*w, "📷");
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text, "Screenshot failed: no picture yet");
  EXPECT_EQ(w->notices()[0].lifetime, 10s);

  auto pixels = std::make_shared<std::vector<std::uint8_t>>(64 * 48 * 4, 0x80);
  connections_.sessions.at(0).shared->publish_picture({pixels, 1, 64, 48});
  click(*w, "📷");
  click(*w, "📷");
  ASSERT_EQ(w->notices().size(), 3U);
  std::vector<fs::path> saved;
  for (std::size_t i = 1; i < 3; ++i) {
    const std::string& text = w->notices()[i].text;
    ASSERT_TRUE(text.starts_with("Screenshot saved: ")) << text;
    EXPECT_EQ(w->notices()[i].lifetime, 6s);
    saved.emplace_back(text.substr(std::string_view("Screenshot saved: ").size()));
    EXPECT_TRUE(fs::is_regular_file(saved.back())) << saved.back();
    EXPECT_EQ(saved.back().parent_path(), dir.path() / "shots");
    EXPECT_TRUE(saved.back().filename().string().starts_with("Zorvik ")) << saved.back();
    EXPECT_NE(saved.back().filename().string().find("test-pc"), std::string::npos);
  }
  EXPECT_NE(saved[0], saved[1]);

  // A folder under a regular file, and one that takes no new file: the error and its cause; the
  // session goes on.
  std::ofstream(dir.path() / "plain") << "x";
  const fs::path under_file = dir.path() / "plain" / "sub";
  settings_->capture_folders.set({under_file, dir.path() / "videos"});
  click(*w, "📷");
  ASSERT_EQ(w->notices().size(), 4U);
  EXPECT_TRUE(w->notices()[3].text.starts_with("Screenshot failed: cannot create " +
                                               under_file.string() + ": "))
      << w->notices()[3].text;
  if (::geteuid() != 0) {
    const fs::path closed = dir.path() / "closed";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    settings_->capture_folders.set({closed, dir.path() / "videos"});
    click(*w, "📷");
    ASSERT_EQ(w->notices().size(), 5U);
    EXPECT_TRUE(w->notices()[4].text.starts_with("Screenshot failed: cannot create a file in " +
                                                 closed.string() + ": "))
        << w->notices()[4].text;
    fs::permissions(closed, fs::perms::owner_all);
  }
  EXPECT_EQ(w->state().kind, ConnectionState::Kind::Connected);
  w->close();
}

TEST_F(CaptureTest, TheRecordButtonStartsThenStopsARecording) {
  zk::testsupport::TempDir dir;
  settings_->capture_folders.set({dir.path(), dir.path()});
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  click(*w, "⏺ Record");
  ASSERT_EQ(w->notices().size(), 1U);
  const std::string& started = w->notices()[0].text;
  ASSERT_TRUE(started.starts_with("Recording the screen and its sound to ")) << started;
  EXPECT_EQ(w->notices()[0].lifetime, 6s);
  const fs::path file =
      started.substr(std::string_view("Recording the screen and its sound to ").size());
  EXPECT_EQ(file.extension(), ".mkv");
  ASSERT_TRUE(connections_.sessions.at(0).recording_status());
  // A key frame with its parameter sets, as the host's first picture: the file has a track.
  const std::vector<std::uint8_t> key_frame = {0, 0, 0, 1,    0x67, 0x42, 0xC0, 0x1E, 0xDA,
                                               0, 0, 0, 1,    0x68, 0xCE, 0x3C, 0x80, 0,
                                               0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  zk::client::record_video_frame(*connections_.sessions.at(0).shared,
                                 connections_.sessions.at(0).outgoing, key_frame, 320, 240);
  const auto stop = std::find_if(w->widgets().begin(), w->widgets().end(),
                                 [](const auto& r) { return r.label.starts_with("⏹ "); });
  ASSERT_NE(stop, w->widgets().end());
  click(*w, stop->label);
  ASSERT_EQ(w->notices().size(), 2U);
  EXPECT_EQ(w->notices()[1].text, "Recording saved: " + file.string());
  EXPECT_EQ(w->notices()[1].lifetime, 8s);
  EXPECT_FALSE(connections_.sessions.at(0).recording_status());
  EXPECT_TRUE(find(*w, "⏺ Record"));
  w->close();
}

// What happens in the window while a button is held: a count or a clock in its label moves on,
// a question from the other side appears. The click still counts.
TEST_F(CaptureTest, AButtonHeldWhileItsLabelChangesOrAQuestionAppearsCountsItsClick) {
  zk::testsupport::TempDir dir;
  settings_->capture_folders.set({dir.path(), dir.path()});
  auto w = open(direct_request("10.0.0.5:7070"));
  connect(*w, 1, 18);
  auto& shared = *connections_.sessions.at(0).shared;
  const auto label_of = [&](std::string_view start, std::string_view kind) {
    for (const auto& r : w->widgets())
      if (r.label.starts_with(start) && r.kind == kind) return r.label;
    return std::string();
  };
  const auto chat_closed = [&] {
    w->set_chat_open(false);
    frame(*w);
  };
  const auto chat_line = [&] { shared.push_event(ev::ChatLine{"hi"}); };
  struct Case {
    std::string what;
    std::string start, kind;  // the button: how its label starts, and its kind
    std::function<void()> before, meanwhile;
    std::function<bool()> counted;
    // Drawn held until this holds; by default, until the label is no longer the one pressed.
    std::function<bool()> changed = {};
  };
  const std::vector<Case> cases{
      {"the chat tab gets a count", "💬", "button", chat_closed, chat_line,
       [&] { return w->chat_open(); }},
      {"the toolbar's chat button gets a count", "💬 Chat", "selectable", chat_closed, chat_line,
       [&] { return w->chat_open(); }},
      {"the recording's clock ticks", "⏹ ", "button", [] {}, [] {},
       [&] { return !connections_.sessions.at(0).recording_status(); }},
      {"a question appears", "📁 Files", "selectable", [] {},
       [&] {
         shared.push_event(ev::ControlQuestion{7, "Helper Two"});
       },
       [&] { return w->files_open(); },
       [] {
         const ImGuiWindow* asked =
             ImGui::FindWindowByName("Hand over control?###control-question-1-7");
         return asked && asked->Active;
       }},
  };
  // A recording's clock runs from its first key frame.
  click(*w, "⏺ Record");
  ASSERT_TRUE(connections_.sessions.at(0).recording_status());
  const std::vector<std::uint8_t> key_frame = {0, 0, 0, 1,    0x67, 0x42, 0xC0, 0x1E, 0xDA,
                                               0, 0, 0, 1,    0x68, 0xCE, 0x3C, 0x80, 0,
                                               0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  zk::client::record_video_frame(shared, connections_.sessions.at(0).outgoing, key_frame, 320, 240);
  for (const Case& c : cases) {
    c.before();
    const std::string pressed = label_of(c.start, c.kind);
    const auto target = find(*w, pressed, c.kind);
    ASSERT_TRUE(target) << c.what;
    const ImVec2 at((target->interact.min_x + target->interact.max_x) / 2.0F,
                    (target->interact.min_y + target->interact.max_y) / 2.0F);
    frame(*w, at);
    frame(*w, at, true);
    c.meanwhile();
    EXPECT_TRUE(zk::testsupport::eventually([&] {
      frame(*w, at, true);
      if (c.changed) return c.changed();
      const std::string now = label_of(c.start, c.kind);
      return !now.empty() && now != pressed;
    })) << c.what;
    frame(*w, at, false);
    frame(*w, at);
    EXPECT_TRUE(c.counted()) << c.what;
  }
  w->close();
}

TEST_F(CaptureTest, AChosenDisplayIsRememberedUnderTheRemoteKeyAndUsedAfterAReconnection) {
  auto w = open(direct_request("PC-Office"));
  connect(*w, 1, 18);
  connections_.sessions.at(0).shared->push_event(ev::Displays{two_displays(), 0});
  frame(*w);
  frame(*w);
  click(*w, "🖵 2");
  const auto chosen = sent_of<th::SelectDisplay>();
  ASSERT_EQ(chosen.size(), 1U);
  EXPECT_EQ(chosen[0].index, 1U);
  {
    std::lock_guard lock(last_displays_->mutex);
    ASSERT_TRUE(last_displays_->displays.contains("pc-office"));
    EXPECT_EQ(last_displays_->displays.at("pc-office"),
              (settings::RememberedDisplay{1, "Display 2"}));
    EXPECT_TRUE(last_displays_->changed);
    last_displays_->changed = false;
  }
  click(*w, "🖵 2");
  {
    std::lock_guard lock(last_displays_->mutex);
    EXPECT_FALSE(last_displays_->changed) << "the same display again changes nothing";
  }

  w->password_input() = "again";
  w->confirm_password();
  frame(*w);
  connect(*w, 1, 18, 1);
  connections_.sessions.at(1).shared->push_event(ev::HostInfo{two_displays(), {}, 0});
  frame(*w);
  const auto again = sent_of<th::SelectDisplay>(1);
  ASSERT_EQ(again.size(), 1U);
  EXPECT_EQ(again[0].index, 1U);
  EXPECT_EQ(w->shown_display(), 1U);
  w->close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
