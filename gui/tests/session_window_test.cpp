// The session window without a display: its connection states, its reaction to the session's
// events, the password prompt's reconnection and the input it sends, through a session handle
// whose queue the test reads.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <array>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

#include "fake_sessions.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace th = zk::proto::to_host;
namespace ev = zk::client::events;
using zk::proto::ControllerToHost;
using Event = shell::InputEvent;

zk::client::ConnectRequest direct(std::string address) {
  return {zk::client::routes::Direct{std::move(address), ""}, {}};
}

class SessionWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_.set_window(&frame_); }

  std::unique_ptr<SessionWindow> open(zk::client::ConnectRequest request, std::uint32_t sound = 0,
                                      bool hook = false) {
    ViewerContext context;
    context.connector = connections_.connector();
    // Without the keyboard hook the toolkit's keys are the ones forwarded.
    context.keyboard_hook = [hook] { return hook; };
    context.sound_bitrate = sound;
    // The toolbar floats, so the picture has the whole window.
    auto settings = std::make_shared<SettingsView>();
    settings->floating_toolbar = true;
    context.settings = settings;
    return std::make_unique<SessionWindow>(7, std::move(request), std::move(context), false, 2,
                                           false);
  }

  // One frame of 1280 x 800 with the pointer at (x, y) and `events` as its input.
  void frame(SessionWindow& w, std::vector<Event> events = {}, ImVec2 pointer = {640, 400}) {
    frame_.events_ = std::move(events);
    ctx_.make_current();
    ImGui::GetIO().MousePos = pointer;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    w.ui(ctx_);
    ctx_.end_frame();
    frame_.events_.clear();
  }

  void push(std::size_t which, zk::client::ViewerEvent event) {
    connections_.sessions.at(which).shared->push_event(std::move(event));
  }

  // Connected at control level with a 1280 x 720 picture shown, the pointer over it.
  void connect_with_picture(SessionWindow& w) {
    push(0, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(1280U * 720 * 4, 0x80);
    connections_.sessions[0].shared->publish_picture({pixels, 1, 1280, 720});
    frame(w);
    frame(w);
    (void)connections_.sent();
  }

  Connections connections_;
  shell::GuiContext ctx_;
  FakeFrame frame_;
};

TEST(SessionWindowGeometry, FitsAndClampsThePicture) {
  struct Case {
    Rect area;
    std::uint32_t w, h;
    Rect want;
  };
  const Case cases[] = {
      // A small picture is enlarged to fill the area, centred.
      {{0, 0, 1000, 500}, 10, 10, {250, 0, 750, 500}},
      // A huge one is not made smaller than 0.05.
      {{0, 0, 100, 100}, 4000, 4000, {-50, -50, 150, 150}},
      // 1920 x 1080 in 1280 x 800: the width decides.
      {{0, 0, 1280, 800}, 1920, 1080, {0, 40, 1280, 760}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_picture(c.area, c.w, c.h), c.want) << c.w << "x" << c.h;
  }
  EXPECT_EQ(clamp_scroll(-3.0F, 10.0F), 0.0F);
  EXPECT_EQ(clamp_scroll(30.0F, 10.0F), 10.0F);
  EXPECT_EQ(clamp_scroll(5.0F, -4.0F), 0.0F);
  EXPECT_EQ(size_text(1023), "1023 B");
  EXPECT_EQ(size_text(1536), "1.5 KB");
}

TEST_F(SessionWindowTest, TitleIsTheTargetUntilConnectedThenTheHostsName) {
  auto by_address = open(direct("Office-PC.local:7070"));
  EXPECT_EQ(by_address->title(), "Office-PC.local:7070");
  EXPECT_EQ(by_address->remote_key(), "office-pc.local:7070");
  auto by_id = open({zk::client::routes::PublicRelay{"relay", "22A44B32X60Z", std::nullopt}, {}});
  EXPECT_EQ(by_id->title(), "22A 44B 32X 60Z");

  push(0, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  frame(*by_address);
  EXPECT_EQ(by_address->title(), "test-pc — Zorvik");
  EXPECT_EQ(frame_.title_, "test-pc — Zorvik");
  EXPECT_EQ(by_address->state().kind, ConnectionState::Kind::Connected);
  // Quality, frame rate; no sound was asked for.
  EXPECT_EQ(connections_.sent(),
            (std::vector<ControllerToHost>{th::SetQuality{zk::proto::Quality::Quality},
                                           th::SetMaxFps{30}}));
}

TEST_F(SessionWindowTest, PasswordPromptReconnectsWithThePasswordAndOldSessionDrains) {
  auto relayed = open({zk::client::routes::PublicRelay{"relay", "22A44B32X60Z", std::nullopt}, {}});
  push(0, ev::NeedPassword{});
  frame(*relayed);
  EXPECT_EQ(relayed->state().kind, ConnectionState::Kind::NeedPassword);
  // The end of the asking session does not take the prompt away.
  push(0, ev::Ended{"Wrong password"});
  frame(*relayed);
  EXPECT_EQ(relayed->state().kind, ConnectionState::Kind::NeedPassword);
  relayed->password_input() = "pw";
  relayed->confirm_password();
  frame(*relayed);
  ASSERT_EQ(connections_.requests.size(), 2U);
  EXPECT_EQ(std::get<zk::client::routes::PublicRelay>(connections_.requests[1].route).password,
            "pw");

  connections_ = Connections{};
  auto w = open(direct("127.0.0.1:7070"));
  push(0, ev::NeedPassword{});
  frame(*w);
  w->password_input() = "4711-secret";
  w->confirm_password();
  frame(*w);
  ASSERT_EQ(connections_.requests.size(), 2U);
  EXPECT_EQ(std::get<zk::client::routes::Direct>(connections_.requests[1].route).password,
            "4711-secret");
  EXPECT_TRUE(connections_.sessions[0].stop->notified());
  EXPECT_EQ(w->state().kind, ConnectionState::Kind::Connecting);
  EXPECT_TRUE(w->password_input().empty());

  // The replaced session's last notice still shows.
  push(0, ev::Notice{"The recording was saved to /tmp/x.mkv"});
  push(0, ev::Ended{std::nullopt});
  frame(*w);
  ASSERT_EQ(w->notices().size(), 1U);
  EXPECT_EQ(w->notices()[0].text, "The recording was saved to /tmp/x.mkv");
}

TEST_F(SessionWindowTest, EndedClosesAConnectedWindowUnlessAHandOverStands) {
  auto w = open(direct("127.0.0.1:7070"));
  push(0, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  push(0, ev::Handover{2000});
  push(0, ev::Ended{"the host moved to the desktop"});
  frame(*w);
  EXPECT_TRUE(w->is_open());
  EXPECT_EQ(w->state(), ConnectionState::closed("the host moved to the desktop"));

  auto v = open(direct("127.0.0.1:7071"));
  push(1, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  push(1, ev::Ended{"the remote computer ended the session"});
  frame(*v);
  EXPECT_FALSE(v->is_open());
  EXPECT_TRUE(connections_.sessions[1].stop->notified());
}

// What each event leaves behind: the chime, the questions waiting, and the transcript's notes
// that someone keeps a log of the session, written whether the transcript began before or after.
TEST_F(SessionWindowTest, EachEventsReactionInTheWindow) {
  struct Case {
    const char* name;
    bool chat_sound;
    std::vector<zk::client::ViewerEvent> events;
    int chimes;
    std::size_t questions;
    std::size_t log_notes;
  };
  const Case cases[] = {
      {"a chat line rings with the chime on", true, {ev::ChatLine{"hi"}}, 1, 0, 0},
      {"a chat line is quiet with it off", false, {ev::ChatLine{"hi"}}, 0, 0, 0},
      {"a control question rings with the chime on", true, {ev::ControlQuestion{3, "Ann"}}, 1, 1,
       0},
      {"a control question is quiet with it off", false, {ev::ControlQuestion{3, "Ann"}}, 0, 1, 0},
      {"a log kept, noted as the transcript begins",
       false,
       {ev::SessionLogged{"Example IT"}, ev::ChatLine{"hi"}},
       0,
       0,
       1},
      {"a log kept, noted in the transcript begun before",
       false,
       {ev::ChatLine{"hi"}, ev::SessionLogged{"Example IT"}},
       0,
       0,
       1},
      {"the same keeper twice, noted once",
       false,
       {ev::ChatLine{"hi"}, ev::SessionLogged{"Example IT"}, ev::SessionLogged{"Example IT"}},
       0,
       0,
       1},
  };
  for (const auto& c : cases) {
    zk::testsupport::TempDir chats;
    Connections connections;
    int chimes = 0;
    ViewerContext context;
    context.connector = connections.connector();
    context.chime = [&] { ++chimes; };
    auto settings = std::make_shared<SettingsView>();
    settings->floating_toolbar = true;
    settings->chat_sound = c.chat_sound;
    settings->chat_history_folder = chats.path();
    context.settings = settings;
    SessionWindow w(7, direct("127.0.0.1:7070"), std::move(context), false, 2, false);
    connections.sessions.at(0).shared->push_event(
        ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
    for (const auto& e : c.events)
      connections.sessions.at(0).shared->push_event(e);
    frame(w);
    EXPECT_EQ(chimes, c.chimes) << c.name;
    EXPECT_EQ(w.handover_questions().size(), c.questions) << c.name;
    std::size_t notes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(chats.path())) {
      if (entry.path().filename() != "conversation.md") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);)
        notes += line.find("🔒 Example IT keeps a log of this session, its chat included.") !=
                         std::string::npos
                     ? 1
                     : 0;
    }
    EXPECT_EQ(notes, c.log_notes) << c.name;
    w.close();
  }
}

// Whose log this side keeps: the organisation of the account signed in here, when it keeps
// logs of this computer (its server link is enrolled with the same server and its policy says
// so); the keeper is the account's organisation, the user its display name or else its username.
TEST(SessionLogTarget, TheAccountOfAnOrganisationThatKeepsLogsGivesTheTarget) {
  auto config_with = [](const std::function<void(settings::Config&)>& change) {
    settings::Config c;
    settings::Account account;
    account.server_url = "https://zorvik.example.org";
    account.token = "token-1";
    account.username = "helper";
    account.account_name = "Example IT";
    account.display_name = "Helper One";
    c.account = account;
    settings::ServerLink link;
    link.url = "https://zorvik.example.org/";
    link.enrolled = true;
    link.policy = settings::DevicePolicy{};
    link.policy->keep_logs = true;
    c.server = link;
    if (change) change(c);
    return c;
  };
  struct Case {
    const char* name;
    std::function<void(settings::Config&)> change;
    std::optional<std::array<std::string, 4>> target;
  };
  const std::array<std::string, 4> full{"https://zorvik.example.org", "token-1", "Example IT",
                                        "Helper One"};
  const Case cases[] = {
      {"signed in to the organisation that keeps logs", {}, full},
      {"no account", [](settings::Config& c) { c.account.reset(); }, std::nullopt},
      {"no server link", [](settings::Config& c) { c.server.reset(); }, std::nullopt},
      {"not enrolled", [](settings::Config& c) { c.server->enrolled = false; }, std::nullopt},
      {"no policy yet", [](settings::Config& c) { c.server->policy.reset(); }, std::nullopt},
      {"logs not kept", [](settings::Config& c) { c.server->policy->keep_logs = false; },
       std::nullopt},
      {"another server", [](settings::Config& c) { c.server->url = "https://other.example.org"; },
       std::nullopt},
      {"no token", [](settings::Config& c) { c.account->token.clear(); }, std::nullopt},
      {"no display name", [](settings::Config& c) { c.account->display_name.reset(); },
       std::array<std::string, 4>{full[0], full[1], full[2], "helper"}},
      {"no organisation name", [](settings::Config& c) { c.account->account_name.clear(); },
       std::array<std::string, 4>{full[0], full[1], "the organization of Helper One", full[3]}},
  };
  for (const auto& c : cases) {
    const auto target = session_log_target(config_with(c.change));
    ASSERT_EQ(target.has_value(), c.target.has_value()) << c.name;
    if (!target) continue;
    EXPECT_EQ((std::array<std::string, 4>{target->server_url, target->token, target->keeper,
                                          target->user}),
              *c.target)
        << c.name;
  }
}

TEST_F(SessionWindowTest, WindowSystemCloseEndsTheSession) {
  auto w = open(direct("127.0.0.1:7070"));
  frame_.close_ = true;
  frame(*w);
  EXPECT_FALSE(w->is_open());
  EXPECT_TRUE(connections_.sessions[0].stop->notified());
}

TEST_F(SessionWindowTest, TheSessionsWakeReachesOnlyAContextStillThere) {
  auto w = open(direct("127.0.0.1:7070"));
  ASSERT_EQ(connections_.wakes.size(), 1U);
  const zk::client::Wake& wake = connections_.wakes[0];
  // The window drawn in a native window of its own, which then goes while the session lives on
  // (its decoding thread still waking the window).
  auto own = std::make_unique<shell::GuiContext>();
  FakeFrame own_frame;
  own->set_window(&own_frame);
  own->make_current();
  own->begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
  w->ui(*own);
  own->end_frame();
  wake();
  EXPECT_TRUE(own->present_asked());
  own.reset();
  ctx_.make_current();
  wake();  // a freed context would be written to here

  // The next context it is drawn in is the one woken.
  frame(*w);
  ASSERT_FALSE(ctx_.present_asked());
  wake();
  EXPECT_TRUE(ctx_.present_asked());
}

Event key(int glfw_key, int action, int mods = 0) {
  return {.kind = Event::Kind::Key, .key = glfw_key, .action = action, .mods = mods};
}

ControllerToHost key_msg(std::uint8_t code, bool down) {
  return th::KeyEvent{static_cast<zk::proto::Key>(code), down};
}

TEST_F(SessionWindowTest, InputOverThePicture) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<ControllerToHost> want;
  };
  const Event ctrl_down = key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
  const Event ctrl_up = key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL);
  const std::vector<Case> cases = {
      {"Ctrl+C: Ctrl, one C press, C up, Ctrl up",
       {ctrl_down, key(GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL),
        key(GLFW_KEY_C, GLFW_REPEAT, GLFW_MOD_CONTROL),
        key(GLFW_KEY_C, GLFW_RELEASE, GLFW_MOD_CONTROL), ctrl_up},
       {key_msg(75, true), key_msg(2, true), key_msg(2, false), key_msg(75, false)}},
      {"Ctrl+V: one V press reaches the host",
       {ctrl_down, key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL),
        key(GLFW_KEY_V, GLFW_RELEASE, GLFW_MOD_CONTROL), ctrl_up},
       {key_msg(75, true), key_msg(21, true), key_msg(21, false), key_msg(75, false)}},
      {"Shift held by state alone is brought in line",
       {key(GLFW_KEY_A, GLFW_PRESS, GLFW_MOD_SHIFT), key(GLFW_KEY_A, GLFW_RELEASE)},
       {key_msg(74, true), key_msg(0, true), key_msg(74, false), key_msg(0, false)}},
      {"a click in the middle",
       {{.kind = Event::Kind::PointerMoved, .x = 640, .y = 400},
        {.kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_PRESS},
        {.kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_RELEASE}},
       {th::PointerMove{0.5F, 0.5F}, th::PointerButton{zk::proto::MouseButton::Left, true},
        th::PointerButton{zk::proto::MouseButton::Left, false}}},
      {"a press beside the picture is dropped, its release is not",
       {{.kind = Event::Kind::PointerMoved, .x = 640, .y = 20},
        {.kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_RIGHT, .action = GLFW_PRESS},
        {.kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_RIGHT, .action = GLFW_RELEASE}},
       {th::PointerButton{zk::proto::MouseButton::Right, false}}},
      {"wheel steps, halves carried over",
       {{.kind = Event::Kind::Scroll, .y = 0.5F},
        {.kind = Event::Kind::Scroll, .y = 0.5F},
        {.kind = Event::Kind::Scroll, .y = -1.0F}},
       {th::Scroll{0, 1}, th::Scroll{0, -1}}},
      {"losing the focus lets go of everything; a modifier's release still goes out",
       {ctrl_down,
        key(GLFW_KEY_A, GLFW_PRESS, GLFW_MOD_CONTROL),
        {.kind = Event::Kind::Focus, .focused = false},
        ctrl_up},
       {key_msg(75, true), key_msg(0, true), th::ReleaseAll{}, key_msg(75, false)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connections fresh;
    connections_ = std::move(fresh);
    auto w = open(direct("127.0.0.1:7070"));
    connect_with_picture(*w);
    ASSERT_TRUE(w->picture_rect());
    frame(*w, c.events);
    EXPECT_EQ(connections_.sent(), c.want);
  }
}

TEST_F(SessionWindowTest, WhileTheKeyboardHookIsInstalledTheToolkitsKeysAreNotForwarded) {
  auto w = open(direct("127.0.0.1:7070"), 0, true);
  connect_with_picture(*w);
  ASSERT_TRUE(w->picture_rect());
  // A key the toolkit reports over the picture came before the hook took the keyboard: the hook
  // forwards it, with its release, once it has.
  frame(*w, {key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS), key(GLFW_KEY_A, GLFW_PRESS, GLFW_MOD_SHIFT),
             key(GLFW_KEY_A, GLFW_RELEASE, GLFW_MOD_SHIFT),
             key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, GLFW_MOD_SHIFT),
             {.kind = Event::Kind::Focus, .focused = false}});
  EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{th::ReleaseAll{}}));
  EXPECT_TRUE(w->held_keys().modifiers.empty());
  EXPECT_TRUE(w->held_keys().others.empty());
}

TEST_F(SessionWindowTest, AtViewLevelOnlyTheFocusLossIsSent) {
  auto w = open(direct("127.0.0.1:7070"));
  connect_with_picture(*w);
  push(0, ev::AccessChanged{std::nullopt, 0});
  frame(*w);
  EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{th::ReleaseAll{}}));
  frame(*w, {key(GLFW_KEY_A, GLFW_PRESS),
             key(GLFW_KEY_A, GLFW_RELEASE),
             {.kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_PRESS},
             {.kind = Event::Kind::Focus, .focused = false}});
  EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{th::ReleaseAll{}}));
}

TEST_F(SessionWindowTest, HandOverQuestionsAreAnsweredOneAtATimeWithTheirOwnIds) {
  auto w = open(direct("127.0.0.1:7070"));
  connect_with_picture(*w);
  push(0, ev::ControlQuestion{4, "Ann"});
  push(0, ev::ControlQuestion{9, "Bo"});
  frame(*w);
  ASSERT_EQ(w->handover_questions().size(), 2U);
  // Unanswered, the question stays.
  frame(*w);
  EXPECT_TRUE(connections_.sent().empty());
  ASSERT_EQ(w->handover_questions().size(), 2U);
  EXPECT_EQ(w->handover_questions().front().asker, "Ann");
  w->answer_handover(true);
  frame(*w);
  ASSERT_EQ(w->handover_questions().size(), 1U);
  EXPECT_EQ(w->handover_questions().front().asker, "Bo");
  w->answer_handover(false);
  EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{th::AnswerQuestion{4, true},
                                                                th::AnswerQuestion{9, false}}));
  EXPECT_TRUE(w->handover_questions().empty());
  w->answer_handover(true);
  EXPECT_TRUE(connections_.sent().empty());
}

Event moved(float x, float y) {
  return {.kind = Event::Kind::PointerMoved, .x = x, .y = y};
}

TEST_F(SessionWindowTest, ThePointerLocksForRelativeMouseAndIsFreedWhenAConditionFails) {
  const Event press{
      .kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_PRESS};
  const Event release{
      .kind = Event::Kind::Button, .key = GLFW_MOUSE_BUTTON_LEFT, .action = GLFW_RELEASE};
  struct Case {
    const char* what;
    std::function<void(SessionWindow&)> undo;
  };
  const std::vector<Case> cases = {
      {"the window loses the focus",
       [&](SessionWindow& w) {
         frame_.focused_ = false;
         frame(w);
         frame_.focused_ = true;
       }},
      {"the access drops to view",
       [&](SessionWindow& w) {
         push(0, ev::AccessChanged{std::nullopt, 0});
         frame(w);
       }},
      {"view only is chosen",
       [&](SessionWindow& w) {
         w.set_view_only(true);
         frame(w);
       }},
      {"the session leaves Connected",
       [&](SessionWindow& w) {
         push(0, ev::Handover{1000});
         push(0, ev::Ended{"the host moved to the desktop"});
         frame(w);
       }},
      {"the window closes",
       [&](SessionWindow& w) {
         w.close();
         frame(w);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connections_ = Connections{};
    frame_.locked_ = false;
    frame_.moved_to_.reset();
    auto w = open(direct("127.0.0.1:7070"));
    connect_with_picture(*w);
    w->set_relative_mouse(true);
    // Without relative mouse nothing locks; with it, a click on the picture does.
    frame(*w, {moved(600, 300), press, release});
    EXPECT_TRUE(w->pointer_locked());
    EXPECT_TRUE(frame_.locked_);
    EXPECT_TRUE(w->cursor_hidden());
    // Kept at the picture's centre (1280 x 720 at 40 points down), the motion from it is sent in
    // whole points, the rest kept.
    ASSERT_TRUE(frame_.moved_to_);
    EXPECT_EQ(*frame_.moved_to_, (std::array{640.0F, 400.0F}));
    (void)connections_.sent();
    frame_.moved_to_.reset();
    frame(*w, {moved(643.5F, 398.0F), moved(644.0F, 398.0F)});
    EXPECT_EQ(connections_.sent(),
              (std::vector<ControllerToHost>{th::PointerMoveBy{3, -2}, th::PointerMoveBy{1, 0}}));
    EXPECT_EQ(*frame_.moved_to_, (std::array{640.0F, 400.0F}));
    // The lock ends.
    c.undo(*w);
    EXPECT_FALSE(w->pointer_locked());
    EXPECT_FALSE(frame_.locked_);
  }
}

TEST_F(SessionWindowTest, TheLocalPointerHidesOverThePictureOnlyWhenAskedAndAllowed) {
  struct Case {
    const char* what;
    bool hide, view_only;
    ImVec2 at;
    bool hidden;
  };
  const Case cases[] = {
      {"not asked", false, false, {640, 400}, false},
      {"asked, over the picture", true, false, {640, 400}, true},
      {"asked, above the picture", true, false, {640, 20}, false},
      {"asked, below the picture", true, false, {640, 780}, false},
      {"asked, view only", true, true, {640, 400}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    connections_ = Connections{};
    auto w = open(direct("127.0.0.1:7070"));
    connect_with_picture(*w);
    w->set_hide_pointer(c.hide);
    w->set_view_only(c.view_only);
    frame(*w, {moved(c.at.x, c.at.y)}, c.at);
    EXPECT_EQ(w->cursor_hidden(), c.hidden);
    EXPECT_EQ(ImGui::GetMouseCursor() == ImGuiMouseCursor_None, c.hidden);
  }
}

// The remote shell's terminal in place of the picture: the host's output drawn, typing sent as
// the bytes a shell expects, the terminal's size before them.
class SessionTerminalTest : public SessionWindowTest {
 protected:
  static ControllerToHost input(std::string_view bytes) {
    return th::TerminalInput{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }
  ev::ShellOutput output(std::string_view bytes) {
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }
  // Connected at `access` with a shell open and its first output shown; what went out dropped.
  std::unique_ptr<SessionWindow> open_shell(std::uint8_t access = 1) {
    auto w = open(direct("127.0.0.1:7070"));
    push(0, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, access});
    push(0, ev::SessionKind{1});
    push(0, output("$ "));
    frame(*w);
    frame(*w);
    (void)connections_.sent();
    return w;
  }
  // The vertices of one frame's drawing.
  std::vector<ImDrawVert> drawn_frame(SessionWindow& w) {
    ctx_.make_current();
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    w.ui(ctx_);
    const ImDrawData* data = ctx_.end_frame();
    std::vector<ImDrawVert> out;
    for (int i = 0; i < data->CmdListsCount; ++i) {
      const ImDrawList* list = data->CmdLists[i];
      out.insert(out.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
    }
    return out;
  }
};

TEST_F(SessionTerminalTest, TheHostsOutputIsDrawnInPlaceOfThePicture) {
  auto w = open(direct("127.0.0.1:7070"));
  push(0, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  // Output alone opens the terminal, even with a picture waiting.
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(1280U * 720 * 4, 0x80);
  connections_.sessions[0].shared->publish_picture({pixels, 1, 1280, 720});
  push(0, output("\x1b[1;31mhot\x1b[0m cold"));
  frame(*w);
  ASSERT_TRUE(w->terminal());
  const std::vector<TerminalCell> row = w->terminal()->model.visible_row(0);
  ASSERT_GE(row.size(), 8U);
  EXPECT_EQ(row[0].text() + row[1].text() + row[2].text(), "hot");
  EXPECT_TRUE(row[0].bold);
  EXPECT_EQ(row[4].text() + row[5].text() + row[6].text() + row[7].text(), "cold");
  EXPECT_FALSE(w->picture_rect());

  // Bold red is painted in the bright red, in the first three cells only.
  const std::vector<ImDrawVert> vertices = drawn_frame(*w);
  // A new shell's text size.
  const float size = w->terminal()->font_size;
  EXPECT_EQ(size, 16.0F);
  ImFont* font = ctx_.font(shell::FontId{size, shell::FontFamily::monospace()});
  const float cell_w = font->CalcTextSizeA(size, FLT_MAX, 0, "M").x;
  const ImU32 red = shell::to_imgui_colour(Colour{0xFF, 0x7A, 0x7A, 0xFF});
  std::size_t red_vertices = 0;
  for (const ImDrawVert& v : vertices) {
    if (v.col != red) continue;
    ++red_vertices;
    EXPECT_GE(v.pos.x, 4.0F - 0.5F);
    EXPECT_LE(v.pos.x, 4.0F + 3 * cell_w + 0.5F);
    EXPECT_GE(v.pos.y, 4.0F - 0.5F);
    EXPECT_LE(v.pos.y, 4.0F + size + 0.5F);
  }
  EXPECT_GT(red_vertices, 0U);
}

TEST_F(SessionTerminalTest, TheFirstFrameSendsTheSizeBeforeTheTypedBytes) {
  auto w = open(direct("127.0.0.1:7070"));
  push(0, ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  push(0, ev::SessionKind{1});
  frame(*w, {key(GLFW_KEY_UP, GLFW_PRESS)});
  ASSERT_TRUE(w->terminal());
  EXPECT_EQ(w->title(), "test-pc — terminal — Zorvik");
  const TerminalSize size = w->terminal()->model.size();
  EXPECT_NE(size, TerminalSize{});
  EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{
                                     th::SetQuality{zk::proto::Quality::Quality}, th::SetMaxFps{30},
                                     th::TerminalResize{size.cols, size.rows}, input("\x1b[A")}));
  // Once the font is ready the size holds and is not sent again.
  frame(*w);
  (void)connections_.sent();
  frame(*w, {key(GLFW_KEY_DOWN, GLFW_PRESS)});
  EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{input("\x1b[B")}));
}

TEST_F(SessionTerminalTest, KeysAndTypingBecomeTheShellsBytes) {
  auto w = open_shell();
  struct Case {
    const char* what;
    std::string host_output;
    std::vector<Event> events;
    std::string want;
  };
  const Event alt_down = key(GLFW_KEY_LEFT_ALT, GLFW_PRESS);
  const Event alt_up = key(GLFW_KEY_LEFT_ALT, GLFW_RELEASE, GLFW_MOD_ALT);
  const std::vector<Case> cases = {
      {"Up, its release giving nothing",
       "",
       {key(GLFW_KEY_UP, GLFW_PRESS), key(GLFW_KEY_UP, GLFW_RELEASE)},
       "\x1b[A"},
      {"typed text and Enter, in order",
       "",
       {{.kind = Event::Kind::Text, .codepoint = 'l'},
        {.kind = Event::Kind::Text, .codepoint = U'é'},
        key(GLFW_KEY_ENTER, GLFW_PRESS)},
       "l\xc3\xa9\r"},
      {"Ctrl+C is the interrupt, not a copy on the remote",
       "",
       {key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS), key(GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL)},
       "\x03"},
      {"a character typed with Alt held gets the Meta prefix",
       "",
       {alt_down,
        {.kind = Event::Kind::Text, .codepoint = 'x'},
        alt_up,
        {.kind = Event::Kind::Text, .codepoint = 'y'}},
       "\x1bxy"},
      {"Up after the shell asked for application cursor keys",
       "\x1b[?1h",
       {key(GLFW_KEY_UP, GLFW_PRESS)},
       "\x1bOA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.host_output.empty()) push(0, output(c.host_output));
    frame(*w, c.events);
    EXPECT_EQ(connections_.sent(), (std::vector<ControllerToHost>{input(c.want)}));
  }
  // Keys never go out as the desktop's key events: the picture and its input are not there.
  EXPECT_TRUE(w->held_keys().others.empty());
  EXPECT_FALSE(w->picture_rect());
}

TEST_F(SessionTerminalTest, ViewOnlyAndAnEndedShellSendNoTyping) {
  const std::vector<Event> typing = {key(GLFW_KEY_UP, GLFW_PRESS),
                                     {.kind = Event::Kind::Text, .codepoint = 'a'}};
  {
    auto w = open_shell(0);
    frame(*w, typing);
    EXPECT_TRUE(connections_.sent().empty());
    ASSERT_TRUE(w->terminal());
  }
  connections_ = Connections{};
  {
    auto w = open_shell();
    w->set_view_only(true);
    frame(*w, typing);
    EXPECT_TRUE(connections_.sent().empty());
  }
  connections_ = Connections{};
  {
    auto w = open_shell();
    push(0, ev::ShellEnded{3});
    frame(*w, typing);
    EXPECT_TRUE(connections_.sent().empty());
    ASSERT_TRUE(w->terminal());
    EXPECT_EQ(w->terminal()->shell_end, zk::proto::to_controller::TerminalEnded{3});
    ASSERT_EQ(w->notices().size(), 1U);
    EXPECT_EQ(w->notices()[0].text, "The remote shell ended (exit code 3).");
    // The screen stays as the shell left it.
    EXPECT_EQ(w->terminal()->model.visible_row(0)[0].text(), "$");
  }
}

}  // namespace
}  // namespace zorvik::gui::viewer
