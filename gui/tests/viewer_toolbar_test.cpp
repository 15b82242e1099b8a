// The session window's toolbar row, menus, status line and screens as drawn, read back from the
// frame's widget record: a headless GUI context, session handles without a connection, and
// pointer clicks given to the toolkit as a person would give them.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <optional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "atlas_check.hpp"
#include "fake_sessions.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace th = zk::proto::to_host;
namespace ev = zk::client::events;
using widgets::WidgetRecord;
using zk::proto::ControllerToHost;
using Kind = ConnectionState::Kind;

const ImVec2 kNowhere{-FLT_MAX, -FLT_MAX};

zk::client::ConnectRequest direct(std::string address, std::string password = {}) {
  return {zk::client::routes::Direct{std::move(address), std::move(password)}, {}};
}
zk::client::ConnectRequest relayed(std::string id) {
  return {zk::client::routes::PublicRelay{"relay", std::move(id), std::nullopt}, {}};
}

std::uint32_t colour_u32(shell::Colour c) {
  return shell::to_imgui_colour(c);
}

class ToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_.set_window(&frame_); }

  std::unique_ptr<SessionWindow> open(zk::client::ConnectRequest request, bool floating = false,
                                      std::uint32_t sound = 0, bool fullscreen = false) {
    ViewerContext context;
    context.connector = connections_.connector();
    context.sound_bitrate = sound;
    settings_->floating_toolbar = floating;
    context.settings = settings_;
    auto w = std::make_unique<SessionWindow>(1, std::move(request), std::move(context), false, 2,
                                             fullscreen);
    w->clock = [this] { return now_; };
    return w;
  }

  void frame(SessionWindow& w, ImVec2 pointer = kNowhere, bool down = false) {
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ctx_.begin_frame(size_, 1.0F / 60.0F);
    w.ui(ctx_);
    ctx_.end_frame();
  }

  // The last frame's widget with this label (and kind, when given).
  static std::optional<WidgetRecord> find(const SessionWindow& w, std::string_view label,
                                          std::string_view kind = {}) {
    for (const auto& r : w.widgets()) {
      if (r.label == label && (kind.empty() || r.kind == kind)) return r;
    }
    return std::nullopt;
  }
  static std::optional<WidgetRecord> find_id(const SessionWindow& w, std::string_view id) {
    for (const auto& r : w.widgets()) {
      if (r.id == id) return r;
    }
    return std::nullopt;
  }
  static std::vector<std::string> labels(const SessionWindow& w, std::string_view kind) {
    std::vector<std::string> out;
    for (const auto& r : w.widgets()) {
      if (r.kind == kind && !r.label.empty()) out.push_back(r.label);
    }
    return out;
  }
  static bool has(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  }

  // Presses and releases the primary button over the widget; then one frame more, so the
  // record shows what the click did.
  void click(SessionWindow& w, std::string_view label) {
    const auto target = find(w, label);
    ASSERT_TRUE(target) << label;
    const ImVec2 at((target->interact.min_x + target->interact.max_x) / 2.0F,
                    (target->interact.min_y + target->interact.max_y) / 2.0F);
    frame(w, at);
    frame(w, at, true);
    frame(w, at, false);
    frame(w, at);
  }

  void connect(SessionWindow& w, std::uint8_t level, std::uint16_t protocol,
               std::optional<std::string> mismatch = std::nullopt) {
    connections_.sessions.at(0).shared->peer_protocol = protocol;
    connections_.sessions.at(0).shared->push_event(
        ev::Connected{"test-pc", "Linux", "AB:CD", std::move(mismatch), level});
    frame(w);
    frame(w);
    (void)connections_.sent();
  }

  // A frame in which Escape is pressed, then one in which it is up again.
  void escape(SessionWindow& w) {
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeysDown[GLFW_KEY_ESCAPE] = true;
    frame(w);
    io.KeysDown[GLFW_KEY_ESCAPE] = false;
    frame(w);
  }
  // The labels drawn in front: the open drop-downs.
  static std::vector<std::string> in_front(const SessionWindow& w) {
    std::vector<std::string> out;
    for (const auto& r : w.widgets())
      if (r.layer == widgets::Layer::Foreground && !r.label.empty()) out.push_back(r.label);
    return out;
  }

  // The messages of one kind the window queued.
  template <class M>
  std::vector<M> sent_of() {
    std::vector<M> out;
    for (auto& m : connections_.sent()) {
      if (auto* one = std::get_if<M>(&m)) out.push_back(*one);
    }
    return out;
  }

  Connections connections_;
  std::shared_ptr<SettingsView> settings_ = std::make_shared<SettingsView>();
  shell::GuiContext ctx_;
  FakeFrame frame_;
  ImVec2 size_{1280, 800};
  Instant now_ = std::chrono::steady_clock::now();
};

TEST_F(ToolbarTest, MenuHelpersRecordThemselvesAndKeepTheirCornersToTheirUi) {
  widgets::FrameRecord record;
  ctx_.make_current();
  ImGui::GetIO().MousePos = kNowhere;
  bool ticked = true;
  bool sub_menu = true, top_menu = true;
  ctx_.begin_frame(size_, 1.0F / 60.0F);
  ImGui::Begin("host");
  (void)widgets::tweaked_checkbox(ctx_, ticked, "Square", 0.0F);
  (void)widgets::tweaked_selectable(ctx_, true, std::string_view("Square entry"), 0.0F);
  std::uint8_t place = 1;
  (void)widgets::selectable_value_u8(ctx_, place, 1, widgets::Prepared{"One"});
  (void)widgets::button(ctx_, "Plain");
  widgets::spinner(ctx_);
  {
    widgets::MenuButton menu(ctx_, "Top");
    top_menu = menu.submenu();
  }
  ImGui::OpenPopup("outer");
  if (ImGui::BeginPopup("outer")) {
    widgets::MenuButton menu(ctx_, "Inner");
    sub_menu = menu.submenu();
    ImGui::EndPopup();
  }
  ImGui::End();
  ctx_.end_frame();

  const auto& r = record.widgets();
  auto of = [&](std::string_view label) {
    for (const auto& w : r)
      if (w.label == label) return w;
    ADD_FAILURE() << label;
    return WidgetRecord{};
  };
  EXPECT_FALSE(top_menu);
  EXPECT_TRUE(sub_menu);
  EXPECT_EQ(of("Square").kind, "checkbox");
  EXPECT_TRUE(of("Square").selected);
  EXPECT_EQ(of("Square").rounding, 0.0F);
  EXPECT_EQ(of("Square entry").kind, "selectable");
  EXPECT_EQ(of("Square entry").rounding, 0.0F);
  // The helpers' corners end with them: the next widget has the UI's own.
  EXPECT_EQ(of("Plain").rounding, ImGui::GetStyle().FrameRounding);
  EXPECT_EQ(of("One").rounding, static_cast<float>(tweaks::current()->buttons.checkbox_radius));
  EXPECT_TRUE(of("One").selected);
  EXPECT_EQ(of("Top").kind, "menu");
  EXPECT_EQ(of("Top").layer, widgets::Layer::Middle);
  EXPECT_EQ(of("Inner").layer, widgets::Layer::Foreground);
  EXPECT_EQ(std::count_if(r.begin(), r.end(), [](auto& w) { return w.kind == "spinner"; }), 1);
}

TEST_F(ToolbarTest, RowFollowsStateLevelProtocolAndDisplays) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  frame(*w);
  // Before it is connected everything is there, disabled; "End session" works.
  ASSERT_TRUE(find(*w, "Actions", "menu"));
  EXPECT_FALSE(find(*w, "Actions")->enabled);
  EXPECT_FALSE(find(*w, "💬 Chat")->enabled);
  EXPECT_TRUE(find(*w, "End session")->enabled);

  connect(*w, 0, 6);
  EXPECT_TRUE(find(*w, "Actions")->enabled);
  EXPECT_FALSE(find(*w, "✋ Ask for control"));
  EXPECT_FALSE(find(*w, "Send keys")->enabled);

  auto seven = open(direct("10.0.0.6:7070", "pw"));
  frame(*seven);
  connections_.sessions.at(1).shared->peer_protocol = 7;
  connections_.sessions.at(1).shared->push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 0});
  frame(*seven);
  frame(*seven);
  ASSERT_TRUE(find(*seven, "✋ Ask for control"));
  EXPECT_EQ(find(*seven, "✋ Ask for control")->hover,
            "Ask to use the mouse and keyboard: the person at the computer (or whoever controls "
            "it now) decides");
  (void)connections_.sent(1);
  click(*seven, "✋ Ask for control");
  bool asked = false;
  for (auto& m : connections_.sent(1))
    asked = asked || std::holds_alternative<th::AskControl>(m);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(find(*seven, "✋ Waiting for control…"));
  EXPECT_FALSE(find(*seven, "✋ Waiting for control…")->enabled);
  // An access change ends the wait; at control level the entry is gone.
  connections_.sessions.at(1).shared->push_event(ev::AccessChanged{std::nullopt, 1});
  frame(*seven);
  frame(*seven);
  EXPECT_FALSE(seven->waiting_for_control());
  EXPECT_FALSE(find(*seven, "✋ Waiting for control…"));
  EXPECT_TRUE(find(*seven, "Send keys")->enabled);

  // Four displays: 🖵 1 to 🖵 4, the one shown selected, its name on hover.
  connections_.sessions.at(1).shared->push_event(ev::Displays{displays(4), 2});
  frame(*seven);
  frame(*seven);
  std::vector<std::string> monitors;
  for (const auto& r : seven->widgets())
    if (r.label.starts_with("🖵")) monitors.push_back(r.label);
  EXPECT_EQ(monitors, (std::vector<std::string>{"🖵 1", "🖵 2", "🖵 3", "🖵 4"}));
  EXPECT_EQ(find(*seven, "🖵 2")->hover, "Display 2");
  (void)connections_.sent(1);
  click(*seven, "🖵 4");
  EXPECT_EQ(seven->shown_display(), 3U);
  EXPECT_TRUE(find(*seven, "🖵 4")->selected);
  seven->close();
  w->close();
}

TEST_F(ToolbarTest, ChatAndFilesButtonsAndCompactFloatingLabels) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  connect(*w, 1, 18);
  for (int i = 0; i < 7; ++i)
    connections_.sessions.at(0).shared->push_event(ev::ChatLine{"hi"});
  frame(*w);
  frame(*w);
  ASSERT_TRUE(find(*w, "💬 Chat (7)")) << ::testing::PrintToString(labels(*w, "selectable"));
  // The pulse asks for frames.
  ASSERT_TRUE(ctx_.repaint_deadline());
  EXPECT_LE(*ctx_.repaint_deadline() - ctx_.now(), 33ms);
  click(*w, "💬 Chat (7)");
  EXPECT_TRUE(w->chat_open());
  EXPECT_EQ(w->unread_chat(), 0U);
  EXPECT_TRUE(find(*w, "💬 Chat")->selected);
  // Files: not known, control at protocol 8 or later: enabled.
  EXPECT_TRUE(find(*w, "📁 Files")->enabled);
  click(*w, "📁 Files");
  EXPECT_TRUE(w->files_open());
  click(*w, "📁 Files");
  EXPECT_FALSE(w->files_open());
  w->close();

  // Floating in a window 1400 points wide: the compact labels.
  size_ = ImVec2(1400, 800);
  auto narrow = open(direct("10.0.0.7:7070", "pw"), true);
  connections_.sessions.at(1).shared->peer_protocol = 18;
  connections_.sessions.at(1).shared->push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  frame(*narrow);
  frame(*narrow, ImVec2(700, 2));
  frame(*narrow, ImVec2(700, 2));
  EXPECT_TRUE(find(*narrow, "💬")) << ::testing::PrintToString(labels(*narrow, "selectable"));
  EXPECT_TRUE(find(*narrow, "📁"));
  EXPECT_FALSE(find(*narrow, "💬 Chat"));
  narrow->close();
}

TEST_F(ToolbarTest, AFilesOnlySessionHasItsOwnBarWhoseCloseEndsTheSession) {
  ViewerContext context;
  context.connector = connections_.connector();
  context.settings = settings_;
  auto w = std::make_unique<SessionWindow>(1, direct("10.0.0.5:7070", "pw"), std::move(context),
                                           true, 2, false);
  w->clock = [this] { return now_; };
  connect(*w, 1, 18);
  frame(*w);
  ASSERT_TRUE(find(*w, "📁 File transfer — test-pc", "label"))
      << ::testing::PrintToString(labels(*w, "label"));
  const auto close = find(*w, "✖ Close", "button");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->hover, "End the session");
  // The close button ends the row at the window's right edge; no session toolbar beside it.
  EXPECT_GT(close->rect.max_x, size_.x - 20.0F);
  EXPECT_FALSE(find(*w, "End session"));
  EXPECT_FALSE(find(*w, "📁 Files"));
  const auto bar = find_id(*w, "session.files-bar");
  ASSERT_TRUE(bar);
  EXPECT_LE(bar->rect.min_y, close->rect.min_y);
  EXPECT_GE(bar->rect.max_y, close->rect.max_y);
  click(*w, "✖ Close");
  EXPECT_FALSE(w->is_open());
  EXPECT_TRUE(connections_.sessions[0].stop->notified());
}

TEST_F(ToolbarTest, StatusLineDockedRightToLeftWithFiguresWarningAndLock) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  frame(*w);
  frame(*w);
  // Connecting: the spinner rightmost, the text left of it.
  const auto spinner = std::find_if(w->widgets().begin(), w->widgets().end(), [](auto& r) {
    return r.kind == "spinner" && r.rect.max_y < 60.0F;
  });
  ASSERT_NE(spinner, w->widgets().end());
  ASSERT_TRUE(find(*w, "Connecting…"));
  EXPECT_GT(spinner->rect.min_x, find(*w, "Connecting…")->rect.max_x);
  EXPECT_GT(w->status_width(), 0.0F);

  connect(*w, 1, 18, "0.41.0");
  // One row at 1280 points; in 700 the line moves to a second row of the band, which grows.
  frame(*w);
  const float one_row = find_id(*w, "session.toolbar")->rect.max_y;
  EXPECT_LT(find(*w, "🔒 full control")->rect.min_y, find(*w, "End session")->rect.max_y);
  size_ = ImVec2(700, 800);
  frame(*w);
  frame(*w);
  EXPECT_GT(find_id(*w, "session.toolbar")->rect.max_y, one_row);
  EXPECT_GT(find(*w, "🔒 full control")->rect.min_y, find(*w, "End session")->rect.max_y);
  size_ = ImVec2(1280, 800);

  settings_->show_session_stats = true;
  connections_.sessions.at(0).shared->stats.set({40.0F, 29.6F, 2450.0F, 12});
  w->set_view_only(true);
  frame(*w);
  frame(*w);
  const auto& r = w->widgets();
  const auto figures = std::find_if(r.begin(), r.end(), [](auto& x) {
    return x.label.starts_with("30 fps · 2.5 Mbit/s · 12 ms · CPU here ");
  });
  ASSERT_NE(figures, r.end());
  EXPECT_TRUE(figures->label.ends_with(" · there 40%")) << figures->label;
  const auto warning = find(*w, "⚠ version mismatch");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->text_colour, IM_COL32(0xE0, 0xA5, 0x26, 0xFF));
  EXPECT_EQ(warning->hover,
            "The remote computer runs 0.41.0; this is Zorvik 0.43.0 (protocol 18). The session "
            "uses what both understand. Update the older side to get every feature.");
  const auto lock = find(*w, "🔒 view only (local)");
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->text_colour, colour_u32(tweaks::current()->colors.mint_500));
  EXPECT_EQ(lock->hover, "End-to-end encrypted (Noise). Host key fingerprint: AB:CD");
  // Right to left: figures at the far right, the warning left of them, the lock left of that.
  EXPECT_GT(figures->rect.min_x, warning->rect.max_x);
  EXPECT_GT(warning->rect.min_x, lock->rect.max_x);
  EXPECT_LE(figures->rect.max_x, 1280.0F - 10.0F + 0.5F);
  w->close();
}

TEST_F(ToolbarTest, ActionsAndViewMenusSendTheirMessages) {
  auto w = open(direct("10.0.0.5:7070", "pw"), false, 128000);
  connect(*w, 1, 18);
  connections_.sessions.at(0).shared->push_event(ev::Displays{displays(2), 0});
  frame(*w);

  click(*w, "Actions");
  ASSERT_TRUE(find(*w, "View only (disable my input)", "checkbox"));
  EXPECT_EQ(find(*w, "View only (disable my input)")->layer, widgets::Layer::Foreground);
  click(*w, "View only (disable my input)");
  EXPECT_TRUE(w->view_only());
  click(*w, "View only (disable my input)");
  EXPECT_FALSE(w->view_only());
  EXPECT_EQ(sent_of<th::ReleaseAll>().size(), 2U);
  click(*w, "Refresh screen");
  EXPECT_EQ(sent_of<th::RequestKeyframe>().size(), 1U);
  // It closed the menu.
  EXPECT_FALSE(find(*w, "Refresh screen"));

  click(*w, "View");
  for (const char* entry :
       {"Fit to window", "Original size", "Optimize speed", "Balanced", "Optimize quality",
        "Play the remote sound", "Floating toolbar", "Full screen",
        "Display 1 — 1920×1080 (primary)", "Display 2 — 1920×1080"}) {
    EXPECT_TRUE(find(*w, entry)) << entry;
  }
  EXPECT_EQ(find(*w, "Play the remote sound")->hover,
            "Medium (128 kbit/s) — change the quality in Settings");
  EXPECT_EQ(find(*w, "Floating toolbar")->hover,
            "The toolbar hides, and shows when the pointer goes to the top of the window. Also "
            "in Settings.");
  EXPECT_TRUE(find(*w, "Optimize quality")->selected);
  click(*w, "Balanced");
  click(*w, "Balanced");
  const auto quality = sent_of<th::SetQuality>();
  ASSERT_EQ(quality.size(), 2U);
  EXPECT_EQ(quality[0].quality, zk::proto::Quality::Balanced);
  EXPECT_EQ(quality[1].quality, zk::proto::Quality::Balanced);
  click(*w, "Original size");
  EXPECT_FALSE(w->fit());
  EXPECT_TRUE(find(*w, "Original size")->selected);
  // On from the settings: off sends 0, on again the setting's bitrate.
  EXPECT_TRUE(w->sound_on());
  click(*w, "Play the remote sound");
  EXPECT_FALSE(w->sound_on());
  click(*w, "Play the remote sound");
  EXPECT_TRUE(w->sound_on());
  const auto sound = sent_of<th::SetSound>();
  ASSERT_EQ(sound.size(), 2U);
  EXPECT_EQ(sound[0].bitrate, 0U);
  EXPECT_EQ(sound[1].bitrate, 128000U);
  click(*w, "Display 2 — 1920×1080");
  EXPECT_EQ(sent_of<th::SelectDisplay>().size(), 1U);
  EXPECT_EQ(w->shown_display(), 1U);

  // Full screen: the notice for 5 s, the menu closed, the toolbar floating and the checkbox
  // ticked and fixed.
  click(*w, "Full screen");
  EXPECT_TRUE(w->fullscreen());
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text,
            "Full screen. Move the pointer to the top-middle edge for the menu. Leave with Right "
            "Ctrl + Right Alt + F.");
  EXPECT_EQ(w->notices()[0].lifetime, 5s);
  EXPECT_FALSE(find(*w, "Fit to window"));
  EXPECT_TRUE(find_id(*w, "float-handle1"));
  w->close();
}

TEST_F(ToolbarTest, SoundOffInTheSettingsStillAsksForTheLowestBitrate) {
  auto w = open(direct("10.0.0.5:7070", "pw"), false, 0);
  connect(*w, 1, 18);
  click(*w, "View");
  EXPECT_FALSE(w->sound_on());
  EXPECT_FALSE(find(*w, "Play the remote sound")->selected);
  EXPECT_EQ(find(*w, "Play the remote sound")->hover,
            "Low (96 kbit/s) — change the quality in Settings");
  click(*w, "Play the remote sound");
  const auto sound = sent_of<th::SetSound>();
  ASSERT_EQ(sound.size(), 1U);
  EXPECT_EQ(sound[0].bitrate, 96000U);
  w->close();
}

TEST_F(ToolbarTest, FloatingToolbarShowsFromTheHandleAndHidesAfterLeaving) {
  auto w = open(direct("10.0.0.5:7070", "pw"), true);
  frame(*w);
  ASSERT_TRUE(find_id(*w, "float-handle1"));
  EXPECT_EQ(find_id(*w, "float-handle1")->rect, (widgets::Box{595, 0, 685, 4}));
  EXPECT_FALSE(find(*w, "End session"));
  // 3 points below the top edge, 40 from the centre.
  frame(*w, ImVec2(680, 3));
  frame(*w, ImVec2(680, 3));
  ASSERT_TRUE(find_id(*w, "float-toolbar1"));
  ASSERT_TRUE(find(*w, "End session"));
  EXPECT_FALSE(find_id(*w, "float-handle1"));
  EXPECT_LE(*ctx_.repaint_deadline() - ctx_.now(), 200ms);
  const widgets::Box row = find_id(*w, "float-toolbar1")->rect;
  EXPECT_EQ(row.min_y, 0.0F);
  EXPECT_NEAR((row.min_x + row.max_x) / 2.0F, 640.0F, 1.0F);
  // 10 points below the row it stays, also long after.
  for (int i = 0; i < 3; ++i) {
    now_ += 500ms;
    frame(*w, ImVec2(640, row.max_y + 10.0F));
  }
  EXPECT_TRUE(find_id(*w, "float-toolbar1"));
  // 15 points beside it counts as leaving; 0.7 s later only the handle.
  frame(*w, ImVec2(row.max_x + 15.0F, row.max_y));
  now_ += 690ms;
  frame(*w, ImVec2(640, 500));
  EXPECT_TRUE(find_id(*w, "float-toolbar1"));
  now_ += 20ms;
  frame(*w, ImVec2(640, 500));
  EXPECT_FALSE(find_id(*w, "float-toolbar1"));
  EXPECT_TRUE(find_id(*w, "float-handle1"));
  w->close();
}

// Revealed, the floating row holds the status items after its contents, on the same line.
TEST_F(ToolbarTest, TheFloatingRowsStatusFollowsItsContentsInTheSameLine) {
  auto w = open(direct("10.0.0.5:7070", "pw"), true);
  connect(*w, 1, 18);
  frame(*w, ImVec2(640, 2));
  frame(*w, ImVec2(640, 2));
  const auto end = find(*w, "End session");
  const auto lock = find(*w, "🔒 full control");
  // A window narrower than 1500 points: the compact labels.
  const auto record = find(*w, "⏺");
  ASSERT_TRUE(end && lock && record);
  EXPECT_LT(lock->rect.min_y, end->rect.max_y) << "the status starts a line of its own";
  EXPECT_GT(lock->rect.min_x, record->rect.max_x);
  const widgets::Box row = find_id(*w, "float-toolbar1")->rect;
  EXPECT_LE(lock->rect.max_x, row.max_x);
  w->close();
}

// Escape closes the open drop-down, and none of it reaches the remote computer.
TEST_F(ToolbarTest, EscapeClosesAnOpenMenu) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  connect(*w, 1, 18);
  for (const char* title : {"View", "Controls", "📋 Clipboard"}) {
    click(*w, title);
    ASSERT_FALSE(in_front(*w).empty()) << title;
    escape(*w);
    EXPECT_EQ(in_front(*w), std::vector<std::string>{}) << title;
  }
  EXPECT_TRUE(sent_of<th::KeyEvent>().empty());
  w->close();
}

// The Controls menu's long hover texts in a window 800 points wide: wrapped into lines that fit
// in it, whole.
TEST_F(ToolbarTest, LongHoverTextsWrapWithinANarrowWindow) {
  size_ = ImVec2(800, 600);
  auto w = open(direct("10.0.0.5:7070", "pw"));
  connect(*w, 1, 18);
  click(*w, "Controls");
  const auto entry = find(*w, "Send keys as single presses");
  ASSERT_TRUE(entry);
  const ImVec2 at((entry->interact.min_x + entry->interact.max_x) / 2.0F,
                  (entry->interact.min_y + entry->interact.max_y) / 2.0F);
  // Hovered long enough for the tooltip, as a person keeps the pointer still.
  for (int i = 0; i < 40; ++i)
    frame(*w, at);
  const ImGuiWindow* tip = nullptr;
  for (const ImGuiWindow* win : GImGui->Windows)
    if ((win->Flags & ImGuiWindowFlags_Tooltip) != 0 && win->Active) tip = win;
  ASSERT_TRUE(tip) << "no hover text shown";
  EXPECT_GE(tip->Pos.x, 0.0F);
  EXPECT_LE(tip->Pos.x + tip->Size.x, 800.0F);
  EXPECT_LT(tip->Size.x, 520.0F);
  // The text of some 200 characters takes several lines.
  EXPECT_GT(tip->Size.y, 3.0F * ImGui::GetTextLineHeight());
  w->close();
}

TEST_F(ToolbarTest, PasswordCardLogsOnWithTheTypedPasswordOnly) {
  zk::testsupport::LogCapture log;
  auto w = open(relayed("22A44B32X60Z"));
  frame(*w);
  connections_.sessions.at(0).shared->push_event(ev::NeedPassword{});
  frame(*w);
  frame(*w);
  const Tweaks& doc = *tweaks::current();
  ASSERT_TRUE(find(*w, "Authentication"));
  ASSERT_TRUE(find(*w, "This device requires its password."));
  // The first step, not a failure: the muted colour.
  EXPECT_EQ(find(*w, "This device requires its password.")->text_colour,
            colour_u32(doc.light.muted));
  EXPECT_TRUE(find(*w, "Enter the password shown on 22A 44B 32X 60Z."));
  // 320 points inside, centred, H/2 - 90 below the top of the screen area.
  const auto card = find_id(*w, "password-card");
  ASSERT_TRUE(card);
  const float margin = doc.cards.margin;
  EXPECT_FLOAT_EQ(card->rect.max_x - card->rect.min_x, 320.0F + 2.0F * margin);
  EXPECT_NEAR((card->rect.min_x + card->rect.max_x) / 2.0F, 640.0F, 0.5F);
  const float band = find_id(*w, "session.toolbar")->rect.max_y;
  EXPECT_NEAR(card->rect.min_y, band + (800.0F - band) / 2.0F - 90.0F, 0.05F);
  // The field has the keyboard once.
  EXPECT_TRUE(find(*w, "Password", "field")->selected);

  // An empty field: nothing happens.
  click(*w, "Log on");
  EXPECT_FALSE(w->pending_reconnect());
  EXPECT_EQ(connections_.requests.size(), 1U);

  w->password_input() = "hunter2-secret";
  click(*w, "Log on");
  EXPECT_TRUE(w->password_input().empty());
  ASSERT_EQ(connections_.requests.size(), 2U);
  EXPECT_EQ(std::get<zk::client::routes::PublicRelay>(connections_.requests[1].route).password,
            "hunter2-secret");
  EXPECT_EQ(log.matching("session window 1: reconnecting to 22A 44B 32X 60Z").size(), 1U);
  EXPECT_EQ(w->state().kind, Kind::Connecting);
  EXPECT_TRUE(find(*w, "Connecting to 22A 44B 32X 60Z…"));

  // Wrong: the prompt again, the message in the danger colour, the field empty and focused.
  connections_.sessions.at(1).shared->push_event(ev::Ended{"Wrong password"});
  frame(*w);
  frame(*w);
  ASSERT_TRUE(find(*w, "Wrong password"));
  EXPECT_EQ(find(*w, "Wrong password")->text_colour, colour_u32(doc.colors.danger));
  EXPECT_TRUE(find(*w, "Password", "field")->selected);
  EXPECT_TRUE(w->password_input().empty());
  for (const auto& line : log.lines())
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;

  // Cancel ends the window.
  click(*w, "Cancel");
  EXPECT_FALSE(w->is_open());

  // A short window: 10 points above the card, never less.
  size_ = ImVec2(800, 200);
  auto short_one = open(direct("box.local:7070"));
  connections_.sessions.at(2).shared->push_event(ev::Ended{""});
  frame(*short_one);
  frame(*short_one);
  const auto small = find_id(*short_one, "password-card");
  ASSERT_TRUE(small);
  EXPECT_NEAR(small->rect.min_y, find_id(*short_one, "session.toolbar")->rect.max_y + 10.0F, 0.05F);
  EXPECT_TRUE(find(*short_one, "Enter the password shown on box.local:7070."));
  // No message line: the instruction follows the title.
  std::vector<std::string> card_labels;
  for (const auto& r : short_one->widgets())
    if (r.kind == "label" && r.rect.min_y >= small->rect.min_y) card_labels.push_back(r.label);
  ASSERT_GE(card_labels.size(), 2U);
  EXPECT_EQ(card_labels[0], "Authentication");
  EXPECT_EQ(card_labels[1], "Enter the password shown on box.local:7070.");
  short_one->close();
}

TEST_F(ToolbarTest, EndedScreenReconnectsWithTheWholeRequest) {
  auto w = open(relayed("22A44B32X60Z"));
  frame(*w);
  connections_.sessions.at(0).shared->push_event(ev::Ended{"The computer is offline"});
  frame(*w);
  frame(*w);
  EXPECT_TRUE(find(*w, "Session ended"));
  ASSERT_TRUE(find(*w, "The computer is offline"));
  EXPECT_EQ(find(*w, "The computer is offline")->text_colour,
            colour_u32(tweaks::current()->colors.offline));
  click(*w, "Reconnect");
  ASSERT_EQ(connections_.requests.size(), 2U);
  EXPECT_EQ(std::get<zk::client::routes::PublicRelay>(connections_.requests[1].route).device,
            "22A44B32X60Z");
  EXPECT_EQ(w->state().kind, Kind::Connecting);
  w->close();
  frame(*w);
  EXPECT_TRUE(find(*w, "This window closes as soon as the main Zorvik window is visible."));
}

TEST_F(ToolbarTest, ClipboardWaitOverlayForBigOrSlowTransfers) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  connect(*w, 1, 18);
  auto set_busy = [&](std::uint64_t done, std::uint64_t total, Instant started) {
    auto state = connections_.sessions.at(0).shared->clipboard_state.lock();
    state->progress = zk::client::ClipboardProgress{"Sending your clipboard", done, total, started};
  };
  set_busy(0, 100 * 1024, now_);
  frame(*w);
  EXPECT_FALSE(find(*w, "Sending your clipboard…"));
  set_busy(1572864, 12582912, now_);
  frame(*w);
  frame(*w);
  ASSERT_TRUE(find(*w, "Sending your clipboard…"));
  EXPECT_TRUE(find(*w, "The mouse and keyboard wait until it is there."));
  bool bar = false;
  for (const auto& r : w->widgets())
    bar = bar || (r.kind == "progress" && r.value == "1.5 of 12.0 MB");
  EXPECT_TRUE(bar);
  // Of unknown size and old: no bar.
  set_busy(10, 0, now_ - 500ms);
  frame(*w);
  frame(*w);
  EXPECT_TRUE(find(*w, "Sending your clipboard…"));
  bar = false;
  for (const auto& r : w->widgets())
    bar = bar || r.kind == "progress";
  EXPECT_FALSE(bar);
  w->close();
}

TEST_F(ToolbarTest, ATweaksHoverShowsOverEndSession) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  frame(*w);
  const auto end = find(*w, "End session");
  ASSERT_TRUE(end);
  const ImVec2 at((end->interact.min_x + end->interact.max_x) / 2.0F,
                  (end->interact.min_y + end->interact.max_y) / 2.0F);
  frame(*w, at);
  Tweaks doc;
  doc.hovers["End session"] = "Ends it for both of you";
  EXPECT_EQ(widgets::hover_text(w->widgets(), at.x, at.y, doc), "Ends it for both of you");
  ctx_.make_current();
  ImGui::GetIO().MousePos = at;
  ctx_.begin_frame(size_, 1.0F / 60.0F);
  tweaks::show_hovers(w->widgets(), doc);
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  EXPECT_TRUE(tip && tip->Active);
  ctx_.end_frame();
  w->close();
}

TEST_F(ToolbarTest, ManyDisplaysWithLongNamesDrawWithoutTrouble) {
  auto w = open(direct("10.0.0.5:7070", "pw"));
  connect(*w, 1, 18);
  connections_.sessions.at(0).shared->push_event(ev::Displays{displays(1000, 1024), 0});
  frame(*w);
  frame(*w);
  // One menu holds them, and the View menu's list lays out the rows in sight.
  std::size_t monitors = 0;
  for (const auto& r : w->widgets())
    monitors += r.label.starts_with("🖵") ? 1 : 0;
  EXPECT_EQ(monitors, 1U);
  EXPECT_TRUE(find(*w, "🖵 1 of 1000"));
  click(*w, "View");
  std::size_t entries = 0;
  for (const auto& r : w->widgets())
    entries += r.label.starts_with("Display ") ? 1 : 0;
  EXPECT_GE(entries, 1U);
  EXPECT_LE(entries, 20U);
  w->close();
}

// Every label and hover text the toolbar, each of its menus and their submenus, the status line
// and the screens show has its glyphs in the font atlas: the row is walked in each kind of
// session and every menu of it opened, then the labels no state here reaches are added.
TEST_F(ToolbarTest, EveryLabelIsInTheFontAtlas) {
  theme::install_fonts(ctx_, true);
  std::set<std::string> texts;
  auto collect = [&](const SessionWindow& w) {
    for (const auto& r : w.widgets()) {
      if (!r.label.empty()) texts.insert(r.label);
      if (!r.hover.empty()) texts.insert(r.hover);
    }
  };
  auto centre = [](const WidgetRecord& r) {
    return ImVec2((r.interact.min_x + r.interact.max_x) / 2.0F,
                  (r.interact.min_y + r.interact.max_y) / 2.0F);
  };
  // Opens each menu of the row in turn, each submenu of it too, and closes it again.
  auto walk = [&](SessionWindow& w, ImVec2 reveal) {
    frame(w, reveal);
    frame(w, reveal);
    collect(w);
    std::vector<std::string> titles;
    for (const auto& r : w.widgets())
      if (r.kind == "menu" && r.layer != widgets::Layer::Foreground && r.enabled)
        titles.push_back(r.label);
    for (const auto& title : titles) {
      frame(w, reveal);
      click(w, title);
      collect(w);
      std::vector<WidgetRecord> inner;
      for (const auto& r : w.widgets())
        if (r.kind == "menu" && r.layer == widgets::Layer::Foreground) inner.push_back(r);
      for (const auto& sub : inner) {
        frame(w, centre(sub));
        frame(w, centre(sub));
        collect(w);
      }
      escape(w);
    }
  };
  auto clipboard = [&](std::size_t session, bool shares) {
    auto state = connections_.sessions.at(session).shared->clipboard_state.lock();
    state->mode = zk::client::kClipboardBothWays;
    state->host_on_demand = state->host_has_clipboard = state->may_control = true;
    state->host_shares = shares;
  };

  // Before the session is there, then a desktop with control, two monitors and a clipboard
  // that is asked for, then one that is shared.
  auto w = open(direct("10.0.0.5:7070", "pw"));
  frame(*w);
  collect(*w);
  connect(*w, 1, 18, "0.40.0");
  connections_.sessions.at(0).shared->push_event(ev::Displays{displays(2), 0});
  clipboard(0, false);
  walk(*w, kNowhere);
  ASSERT_TRUE(texts.contains("🙋 Ask to use their clipboard"));
  clipboard(0, true);
  walk(*w, kNowhere);
  w->close();

  // Floating, with its compact labels; at view level, asking for control.
  auto floating = open(direct("10.0.0.6:7070", "pw"), true);
  connect(*floating, 0, 18);
  walk(*floating, ImVec2(640, 2));
  floating->close();

  // A shell: its Terminal menu and its Clipboard menu.
  auto shell = open(direct("10.0.0.7:7070", "pw"));
  connect(*shell, 1, 18);
  connections_.sessions.at(2).shared->push_event(ev::SessionKind{1});
  walk(*shell, kNowhere);
  ASSERT_TRUE(texts.contains("⌨ Terminal"));
  shell->close();

  for (const char* more : {"✋ Waiting for control…",
                           "⏹ 2:05",
                           "⏹ 0:59",
                           "⏺ Record",
                           "⏺",
                           "📋",
                           "📁",
                           "📷",
                           "✋",
                           "💬",
                           "💬 7",
                           "💬\n7",
                           "💬 Chat (7)",
                           "🖵 3",
                           "✖ Close",
                           "📁 File transfer — test-pc",
                           "🔒 full control",
                           "🔒 view only",
                           "🔒 view only (local)",
                           "⚠ version mismatch",
                           "Authentication",
                           "This device requires its password.",
                           "Log on",
                           "Cancel",
                           "Session ended",
                           "Reconnect",
                           "Signed in",
                           "Connecting to the desktop…",
                           "Waiting for the first frame…",
                           "The mouse and keyboard wait until it is there.",
                           "Leave full screen",
                           "Or press Right Ctrl + Right Alt + F",
                           "Display 2 — 1920×1080 (primary)"})
    texts.insert(more);
  const shell::FontId id{16.0F, shell::FontFamily::named(widgets::kSymbolsFamily)};
  (void)ctx_.font(id);
  auto last = open(direct("10.0.0.8:7070", "pw"));
  frame(*last);
  ImFont* font = ctx_.font(id);
  ASSERT_TRUE(ctx_.baked_fonts().contains(id));
  EXPECT_EQ(testing::missing_glyphs(font, texts), std::vector<std::string>{});
  last->close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
