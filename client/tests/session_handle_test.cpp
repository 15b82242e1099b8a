// The handle's own rules: what send queues and counts, and the end reason the window is told.
#include <gtest/gtest.h>

#include <cerrno>

#include "zk/client/client_session.hpp"
#include "zk/client/session_task.hpp"
#include "zk/proto/handshake_error.hpp"

namespace zk::client {
namespace {

namespace th = proto::to_host;
using proto::ControllerToHost;

struct Handle {
  Handle() {
    auto [tx, rx] = make_queue<ControllerToHost>();
    session.outgoing = std::move(tx);
    outgoing = std::move(rx);
    session.shared = std::make_shared<SessionShared>();
    session.keys = std::make_shared<KeyTracker>();
  }
  ClientSession session;
  Receiver<ControllerToHost> outgoing;
};

TEST(ClientSessionSend, SoundRequestsAndInputCounting) {
  struct Case {
    const char* what;
    ControllerToHost message;
    bool recording_wants_sound;
    ControllerToHost sent;
    std::uint32_t kept_bitrate;
    bool sound_on;
    std::uint64_t input;
  };
  const Case cases[] = {
      {"sound off while recording", th::SetSound{0}, true, th::SetSound{96000}, 0, false, 0},
      {"sound off", th::SetSound{0}, false, th::SetSound{0}, 0, false, 0},
      {"sound on while recording", th::SetSound{64000}, true, th::SetSound{64000}, 64000, true, 0},
      {"pointer", th::PointerMove{0.1F, 0.2F}, false, th::PointerMove{0.1F, 0.2F}, 0, false, 1},
      {"button", th::PointerButton{proto::MouseButton::Left, true}, false,
       th::PointerButton{proto::MouseButton::Left, true}, 0, false, 1},
      {"wheel", th::Scroll{0, 1}, false, th::Scroll{0, 1}, 0, false, 1},
      {"key", th::KeyEvent{proto::Key::A, true}, false, th::KeyEvent{proto::Key::A, true}, 0, false,
       1},
      {"relative pointer", th::PointerMoveBy{3, -4}, false, th::PointerMoveBy{3, -4}, 0, false, 1},
      {"release all is not counted", th::ReleaseAll{}, false, th::ReleaseAll{}, 0, false, 0},
      {"chat is not input", th::Chat{"hi"}, false, th::Chat{"hi"}, 0, false, 0},
  };
  for (const auto& c : cases) {
    Handle h;
    h.session.shared->sound_request.lock()->recording_wants_sound = c.recording_wants_sound;
    h.session.send(c.message);
    EXPECT_EQ(h.outgoing.try_pop(), c.sent) << c.what;
    EXPECT_EQ(h.session.shared->sound_request.get().bitrate, c.kept_bitrate) << c.what;
    EXPECT_EQ(h.session.shared->sound_on.load(), c.sound_on) << c.what;
    EXPECT_EQ(h.session.shared->input_queued.load(), c.input) << c.what;
  }
}

TEST(ClientSessionSend, KeysGoThroughTheTrackerAndNothingFailsOnceTheSessionEnded) {
  Handle h;
  h.session.send_key(0, true, KeyOptions{true, false});
  EXPECT_EQ(h.outgoing.try_pop(), (ControllerToHost{th::KeyEvent{proto::Key::A, true}}));
  EXPECT_EQ(h.outgoing.try_pop(), (ControllerToHost{th::KeyEvent{proto::Key::A, false}}));
  EXPECT_EQ(h.session.shared->input_queued.load(), 2u);
  h.outgoing.close();
  h.session.send(th::Chat{"dropped"});
  h.session.send_key(0, false, KeyOptions{});
}

TEST(EndReason, WrongPasswordByItsKindAndChainsJoined) {
  EXPECT_EQ(end_reason(Status{}), std::nullopt);
  EXPECT_EQ(end_reason(fail(proto::to_error(proto::HandshakeError::wrong_password()))),
            "Wrong password");
  EXPECT_EQ(
      end_reason(fail(
          proto::to_error(proto::HandshakeError::wrong_password()).context("while connecting"))),
      "Wrong password");
  // The same words without the kind are just a message.
  EXPECT_EQ(end_reason(fail(Error::from_text("wrong password"))), "wrong password");
  EXPECT_EQ(end_reason(fail(os_error(ECONNREFUSED).context("could not connect to 10.0.0.5:21420"))),
            "could not connect to 10.0.0.5:21420: Connection refused");
  EXPECT_EQ(end_reason(fail(proto::to_error(proto::HandshakeError::rejected("busy")))),
            "connection rejected: busy");
}

}  // namespace
}  // namespace zk::client
