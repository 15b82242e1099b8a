// The window's port to its session: each call reaches the host as the one message it names, keys
// go through the key tracker, input is counted, and a port without a session drops every call.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zk/client/session_port.hpp"

namespace zk::client {
namespace {

namespace th = proto::to_host;
using proto::ControllerToHost;

struct PortUnderTest {
  PortUnderTest() {
    auto [tx, rx] = base::make_queue<ControllerToHost>();
    session.outgoing = std::move(tx);
    outgoing = std::move(rx);
    session.shared = std::make_shared<SessionShared>();
    session.keys = std::make_shared<KeyTracker>();
    port = SessionPort(session);
  }
  std::vector<ControllerToHost> sent() {
    std::vector<ControllerToHost> out;
    while (auto m = outgoing.try_pop())
      out.push_back(std::move(*m));
    return out;
  }
  ClientSession session;
  base::Receiver<ControllerToHost> outgoing;
  SessionPort port;
};

TEST(SessionPort, EachCallIsTheOneMessageItNames) {
  struct Case {
    const char* what;
    std::function<void(const SessionPort&)> call;
    ControllerToHost want;
  };
  const Case cases[] = {
      {"pointer to", [](const SessionPort& p) { p.pointer_to(0.25F, 0.75F); },
       th::PointerMove{0.25F, 0.75F}},
      {"pointer by", [](const SessionPort& p) { p.pointer_by(-3, 4); }, th::PointerMoveBy{-3, 4}},
      {"button", [](const SessionPort& p) { p.button(proto::MouseButton::Right, true); },
       th::PointerButton{proto::MouseButton::Right, true}},
      {"scroll", [](const SessionPort& p) { p.scroll(0, -1); }, th::Scroll{0, -1}},
      {"ctrl alt del", [](const SessionPort& p) { p.ctrl_alt_del(); }, th::CtrlAltDel{}},
      {"release all", [](const SessionPort& p) { p.release_all(); }, th::ReleaseAll{}},
      {"skip remaps", [](const SessionPort& p) { p.skip_key_remaps(true); },
       th::SkipKeyRemaps{true}},
      {"quality", [](const SessionPort& p) { p.quality(proto::Quality::Speed); },
       th::SetQuality{proto::Quality::Speed}},
      {"frame rate", [](const SessionPort& p) { p.frame_rate(30); }, th::SetMaxFps{30}},
      {"keyframe", [](const SessionPort& p) { p.keyframe(); }, th::RequestKeyframe{}},
      {"sound", [](const SessionPort& p) { p.sound(64000); }, th::SetSound{64000}},
      {"display", [](const SessionPort& p) { p.display(2); }, th::SelectDisplay{2}},
      {"ask for control", [](const SessionPort& p) { p.ask_for_control(); }, th::AskControl{}},
      {"answer", [](const SessionPort& p) { p.answer_question(9, true); },
       th::AnswerQuestion{9, true}},
      {"files only", [](const SessionPort& p) { p.files_only(); }, th::FilesOnly{}},
      {"keeps log", [](const SessionPort& p) { p.keeps_log("Ann"); }, th::KeepsLog{"Ann"}},
      {"chat", [](const SessionPort& p) { p.chat("hello"); }, th::Chat{"hello"}},
      {"chat picture",
       [](const SessionPort& p) {
         p.chat_picture("a.png", {1, 2});
       },
       th::ChatPicture{"a.png", {1, 2}}},
      {"terminal input",
       [](const SessionPort& p) {
         p.terminal_input({'l', 's'});
       },
       th::TerminalInput{{'l', 's'}}},
      {"terminal size", [](const SessionPort& p) { p.terminal_size(80, 24); },
       th::TerminalResize{80, 24}},
      {"list folder", [](const SessionPort& p) { p.list_folder("/home"); },
       th::ListFolder{"/home"}},
      {"fetch", [](const SessionPort& p) { p.fetch(5, "/home/a.txt"); },
       th::Fetch{5, "/home/a.txt"}},
  };
  for (const auto& c : cases) {
    PortUnderTest t;
    c.call(t.port);
    EXPECT_EQ(t.sent(), std::vector<ControllerToHost>{c.want}) << c.what;
  }
}

TEST(SessionPort, KeysGoThroughTheTrackerAndInputIsCounted) {
  PortUnderTest t;
  t.port.key(static_cast<std::uint8_t>(proto::Key::A), true, KeyOptions{.single_presses = true});
  EXPECT_EQ(t.sent(), (std::vector<ControllerToHost>{th::KeyEvent{proto::Key::A, true},
                                                     th::KeyEvent{proto::Key::A, false}}));
  EXPECT_EQ(t.session.shared->input_queued.load(), 2U);
  // The sound's choice is the session's to keep as well as the host's to hear.
  t.port.sound(0);
  EXPECT_FALSE(t.session.shared->sound_on.load());
}

TEST(SessionPort, WithoutASessionEveryCallIsDroppedAndTheReadsAreEmpty) {
  const SessionPort port;
  EXPECT_FALSE(port.attached());
  port.chat("nobody hears this");
  port.key(static_cast<std::uint8_t>(proto::Key::A), true, KeyOptions{});
  EXPECT_EQ(port.peer_protocol(), 0U);
  EXPECT_TRUE(port.events().empty());
  EXPECT_FALSE(port.newest_picture());

  PortUnderTest t;
  t.session.shared->peer_protocol = 18;
  t.session.shared->push_event(events::Notice{"hi"});
  EXPECT_EQ(t.port.peer_protocol(), 18U);
  EXPECT_EQ(t.port.events().size(), 1U);
  EXPECT_TRUE(t.port.events().empty());
}

}  // namespace
}  // namespace zk::client
