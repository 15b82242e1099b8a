// A host session from start to end over an in-memory carrier, on a driven clock, with an
// in-memory screen: what the controller hears first, the gates by protocol, control at start,
// the processor-use ticks, the refusal when nobody is signed in, and the ordered end.
#include <gtest/gtest.h>

#include <stdexcept>

#include "session_harness.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using zk::proto::AccessLevel;

constexpr const char* kWatching =
    "You are watching. Ask for control in the toolbar to use the mouse and keyboard.";

template <class T>
T expect_next(SessionHarness& h) {
  auto m = h.inbox.next_message();
  if (!m) {
    ADD_FAILURE() << "nothing more arrived";
    return T{};
  }
  if (!std::holds_alternative<T>(*m)) {
    ADD_FAILURE() << "expected " << T::kName << ", got message " << m->index();
    return T{};
  }
  return std::get<T>(*m);
}

TEST(SessionLifecycle, HostRecordFirstThenClipboardAndFilesThenControlAfter600ms) {
  zk::testsupport::LogCapture log;
  SessionHarness h;
  const Instant t0 = h.clock->now();
  h.start();

  const auto info = expect_next<tc::HostInfo>(h);
  EXPECT_EQ(info.name, "test-pc");
  EXPECT_EQ(info.os, "Linux (test)");
  ASSERT_EQ(info.displays.size(), 1u);
  EXPECT_EQ(info.displays[0].width, 64u);
  EXPECT_EQ(info.displays[0].name, "screen");
  EXPECT_EQ(info.level, AccessLevel::View);  // control comes with the timer
  EXPECT_EQ(info.system.hostname, "test-pc");
  // Not shared at first; the harness gives this computer a clipboard.
  EXPECT_EQ(expect_next<tc::ClipboardInfo>(h), (tc::ClipboardInfo{"linux", false, true}));
  // A one-time password needs consent for files: not allowed until this session controls.
  EXPECT_EQ(expect_next<tc::FileAccess>(h).allowed, false);
  EXPECT_EQ(h.host->status().sessions.at(0).level, "view");

  ASSERT_TRUE(h.clock->wait_for_deadline(t0 + kAutoControlDelay));
  h.clock->advance(kAutoControlDelay);
  EXPECT_EQ(expect_next<tc::Access>(h), (tc::Access{AccessLevel::Control, std::nullopt}));
  EXPECT_EQ(expect_next<tc::FileAccess>(h).allowed, true);
  EXPECT_EQ(h.host->status().sessions.at(0).level, "control");

  EXPECT_EQ(log.matching("session started: Ana via direct from 10.0.0.9, level control").size(),
            1u);
  EXPECT_TRUE(log.matching("version mismatch").empty());
  EXPECT_EQ(h.end(), std::nullopt);
  EXPECT_EQ(log.matching("session ended: Ana").size(), 1u);
  EXPECT_TRUE(h.host->status().sessions.empty());
}

TEST(SessionLifecycle, AControllerOfProtocol8IsToldItWatchesWhenSomeoneElseControls) {
  SessionHarness h(HarnessOptions{.protocol = 8, .version = std::string("0.30.0")});
  // Somebody controls already.
  auto [sender, receiver] = zk::base::make_queue<HostToController>();
  SessionAccess other;
  other.access_level = AccessLevel::Control;
  other.protocol = 18;
  const auto first =
      h.host->register_session(SessionSummary{0, "Bo", "view", "x", false}, other, sender);
  ASSERT_TRUE(h.host->claim_control_if_free(first.id));
  const Instant t0 = h.clock->now();
  h.start();
  EXPECT_EQ(expect_next<tc::HostInfo>(h).level, AccessLevel::View);
  // Protocol 8: no clipboard state (16) and no file-access state (9).
  ASSERT_TRUE(h.clock->wait_for_deadline(t0 + kAutoControlDelay));
  h.clock->advance(kAutoControlDelay);
  EXPECT_EQ(expect_next<tc::Notice>(h).text, kWatching);
  (void)h.end();
  h.host->end_session(first.id);
}

TEST(SessionLifecycle, ProtocolSixAtViewLevelRunsWithoutInput) {
  zk::testsupport::LogCapture log;
  SessionHarness h(
      HarnessOptions{.protocol = 6, .version = std::nullopt, .level = AccessLevel::View});
  h.start();
  EXPECT_EQ(expect_next<tc::HostInfo>(h).level, AccessLevel::View);
  EXPECT_EQ(expect_next<tc::Notice>(h).text, "View-only session: input is disabled.");
  // A view-level peer below protocol 7 needs consent anyway: the older wording.
  EXPECT_EQ(expect_next<tc::Notice>(h).text,
            "You are watching: someone else controls this computer, or control needs the person "
            "here to allow it. Update Zorvik to ask for control.");
  EXPECT_EQ(h.end(), std::nullopt);
  EXPECT_EQ(h.input_starts.load(), 0);
  EXPECT_EQ(log.matching("version mismatch: the controller runs an older Zorvik (protocol 6); "
                         "this is Zorvik 0.43.0 (protocol 18)")
                .size(),
            1u);
  EXPECT_EQ(log.matching("session started: Ana via direct from 10.0.0.9, runs an older Zorvik "
                         "(protocol 6), level view")
                .size(),
            1u);
}

TEST(SessionLifecycle, ProcessorUseEveryTwoSecondsFromProtocol17Only) {
  for (std::uint16_t protocol : {18, 16}) {
    SessionHarness h(HarnessOptions{.protocol = protocol});
    const Instant t0 = h.clock->now();
    h.start();
    ASSERT_TRUE(h.inbox.wait_count(is<tc::FileAccess>, 1));
    for (int second = 1; second <= 6; ++second) {
      // The tick task waits for its next second before time moves on.
      ASSERT_TRUE(h.clock->wait_for_deadline(t0 + std::chrono::seconds(second)));
      h.run_for(1s, 100ms);
    }
    // The last tick and the ping may be taken in either order.
    if (protocol == 18) {
      ASSERT_TRUE(h.inbox.wait_count(is<tc::CpuUsage>, 3));
    }
    h.send(th::Ping{7});
    ASSERT_TRUE(h.inbox.wait_count(is<tc::Pong>, 1));
    const auto cpu = h.inbox.count(is<tc::CpuUsage>);
    EXPECT_EQ(cpu, protocol == 18 ? 3u : 0u) << "protocol " << protocol;
    (void)h.end();
  }
}

TEST(SessionLifecycle, NobodySignedInAndNoLoginScreenRefusesWithANotice) {
  zk::testsupport::LogCapture log;
  SessionHarness h(HarnessOptions{.signed_in = false, .login_screen_enabled = false});
  h.start();
  const auto notice = expect_next<tc::Notice>(h);
  EXPECT_EQ(notice.text,
            "Nobody is signed in on this computer, and it does not allow signing in from afar.");
  EXPECT_TRUE(h.inbox.wait_closed());
  EXPECT_EQ(h.wait_end(), std::nullopt);
  EXPECT_EQ(log.matching("session from Ana refused: nobody is signed in here, and signing in from "
                         "afar is off")
                .size(),
            1u);
  EXPECT_TRUE(log.matching("session started").empty());
  EXPECT_TRUE(log.matching("session ended").empty());
  EXPECT_EQ(h.capture_opens.load(), 0);
  // Nothing was registered: no connection reached the windows.
  int connected = 0;
  while (auto e = h.events->try_pop())
    connected += std::holds_alternative<events::Connected>(*e);
  EXPECT_EQ(connected, 0);

  // With the login screen allowed the session goes ahead.
  SessionHarness allowed(HarnessOptions{.signed_in = false, .login_screen_enabled = true});
  allowed.start();
  EXPECT_EQ(expect_next<tc::HostInfo>(allowed).name, "test-pc");
  (void)allowed.end();
}

TEST(SessionLifecycle, TheEndWaits100msThenLeavesAndReplacesAOneTimePassword) {
  SessionHarness h;
  h.host->new_password();
  const std::string before = h.host->status().otp;
  h.start();
  ASSERT_TRUE(h.inbox.wait_count(is<tc::FileAccess>, 1));
  h.host->disconnect_all();
  // Until the writer's last moment has passed, the session is still registered.
  ASSERT_TRUE(h.clock->wait_for_deadline(h.clock->now() + kFinalSendTime));
  EXPECT_EQ(h.host->status().sessions.size(), 1u);
  EXPECT_EQ(h.host->status().otp, before);
  EXPECT_EQ(h.wait_end(), std::nullopt);
  EXPECT_TRUE(h.host->status().sessions.empty());
  EXPECT_NE(h.host->status().otp, before);
}

TEST(SessionLifecycle, TheControllerLeavingEndsTheSessionWithConnectionClosed) {
  SessionHarness h;
  h.start();
  ASSERT_TRUE(h.inbox.wait_count(is<tc::FileAccess>, 1));
  h.hang_up();
  const auto error = h.wait_end();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("connection closed"), std::string::npos) << *error;
}

// Whatever the loop throws, the session still ends in order: it leaves the host's list and its
// result names the failure.
TEST(SessionLifecycle, AFailureThrownInTheLoopStillEndsTheSessionInOrder) {
  SessionHarness h;
  h.seams.cpu_usage = []() -> std::optional<float> {
    throw std::runtime_error("the processor count went away");
  };
  const Instant t0 = h.clock->now();
  h.start();
  ASSERT_TRUE(h.inbox.wait_count(is<tc::FileAccess>, 1));
  // The first tick asks for the processor's use.
  ASSERT_TRUE(h.clock->wait_for_deadline(t0 + 1s));
  h.run_for(1s, 100ms);
  const auto error = h.wait_end();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("the session failed: the processor count went away"), std::string::npos)
      << *error;
  EXPECT_TRUE(h.host->status().sessions.empty());
}

}  // namespace
}  // namespace zorvik::host::session::testing
