// How a session starts on hosts and peers of other kinds: unattended access, a terminal-kind
// host, the login screen, an input back end that fails or never answers, and sound requests.
#include <gtest/gtest.h>

#include <future>

#include "session_harness.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using zk::proto::AccessLevel;
using zk::proto::DeviceKind;

std::string next_notice(SessionHarness& h) {
  auto m = h.inbox.take_until(is<tc::Notice>);
  return m ? std::get<tc::Notice>(*m).text : std::string("(none)");
}

TEST(SessionStart, UnattendedAccessNeedsNoConsentAndKeepsTheOneTimePassword) {
  SessionHarness h(HarnessOptions{.password_slot = 1});
  h.host->new_password();
  const std::string before = h.host->status().otp;
  h.start();
  // Files are allowed at once: control level without consent.
  EXPECT_TRUE(std::get<tc::FileAccess>(*h.inbox.take_until(is<tc::FileAccess>)).allowed);
  EXPECT_EQ(h.end(), std::nullopt);
  EXPECT_EQ(h.host->status().otp, before);
}

TEST(SessionStart, ATerminalHostAnswersWithANoticeAndEnds) {
  struct Case {
    std::uint16_t protocol;
    AccessLevel level;
    std::string notice;
    bool waits;
  };
  const Case cases[] = {
      {4, AccessLevel::Control,
       "This computer offers a terminal (a command line). Update Zorvik on your computer to 0.11 "
       "or newer to use it.",
       true},
      {18, AccessLevel::Control, "Terminal sessions are not available on this computer.", false},
      {18, AccessLevel::View, "A terminal needs control access; this session is view-only.", true},
  };
  for (const Case& c : cases) {
    SessionHarness h(HarnessOptions{
        .protocol = c.protocol, .level = c.level, .device_kind = DeviceKind::Terminal});
    h.start();
    const auto info = h.inbox.take_until(is<tc::HostInfo>);
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::get<tc::HostInfo>(*info).displays.empty());
    EXPECT_EQ(std::get<tc::HostInfo>(*info).level, c.level);
    EXPECT_EQ(std::get<tc::SessionKind>(*h.inbox.take_until(is<tc::SessionKind>)).kind,
              DeviceKind::Terminal);
    EXPECT_EQ(next_notice(h), c.notice) << c.protocol;
    if (c.waits) {
      // A second for the notice to be read, then the end.
      ASSERT_TRUE(h.clock->wait_for_deadline(h.clock->now() + 1s));
      EXPECT_EQ(h.host->status().sessions.size(), 1u);
      h.clock->advance(1s);
    }
    EXPECT_EQ(h.wait_end(), std::nullopt);
    EXPECT_TRUE(h.host->status().sessions.empty());
    EXPECT_EQ(h.capture_opens.load(), 0);
    EXPECT_EQ(h.input_starts.load(), 0);
  }
}

TEST(SessionStart, TheLoginScreenIsToldAndKeepsClipboardFilesAndSoundOff) {
  int sound_starts = 0;
  SessionHarness h(HarnessOptions{.level = AccessLevel::Control, .login_screen = true});
  h.seams.start_sound = [&](std::uint32_t,
                            MessageSender) -> zk::Result<std::unique_ptr<SoundSharing>> {
    ++sound_starts;
    return zk::fail(zk::Error::from_text("not expected"));
  };
  h.start();
  EXPECT_EQ(next_notice(h),
            "This is the login screen: nobody is signed in. Sign in, and the session moves on to "
            "the desktop.");
  EXPECT_EQ(std::get<tc::ClipboardInfo>(*h.inbox.take_until(is<tc::ClipboardInfo>)),
            (tc::ClipboardInfo{"linux", false, false}));
  EXPECT_FALSE(std::get<tc::FileAccess>(*h.inbox.take_until(is<tc::FileAccess>)).allowed);
  h.send(th::SetSound{96000});
  h.settle();
  EXPECT_EQ(sound_starts, 0);
}

TEST(SessionStart, AnInputBackEndThatFailsOrNeverAnswersLeavesTheSessionWithoutInput) {
  for (const bool hangs : {false, true}) {
    SessionHarness h;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Only the back end that hangs needs the limit shortened; a failing one keeps the usual 5 s
    // for its answer, which a loaded machine may take longer than 50 ms to give.
    if (hangs) h.seams.input_start_limit = 50ms;
    h.seams.input = [hangs, released] {
      zk::media::InputThreadOptions options;
      options.open_backend = [hangs,
                              released]() -> zk::Result<std::unique_ptr<zk::media::InputBackend>> {
        if (hangs) released.wait();
        return zk::fail(zk::Error::from_text("input init: no XTEST here"));
      };
      return options;
    };
    h.start();
    EXPECT_EQ(next_notice(h), hangs ? "Remote input is unavailable: the input thread did not "
                                      "answer within 50 ms"
                                    : "Remote input is unavailable: input init: no XTEST here");
    // The session goes on.
    h.settle();
    EXPECT_EQ(h.end(), std::nullopt);
    // The back end that hung comes back and finds nobody: its thread ends by itself.
    release->set_value();
  }
}

class FakeSound final : public SoundSharing {
 public:
  explicit FakeSound(std::shared_ptr<std::vector<std::string>> record)
      : record_(std::move(record)) {}
  ~FakeSound() override { record_->push_back("stopped"); }
  void set_bitrate(std::uint32_t bitrate) override {
    record_->push_back(fmt::format("bitrate {}", bitrate));
  }

 private:
  std::shared_ptr<std::vector<std::string>> record_;
};

TEST(SessionStart, SoundStartsChangesItsBitrateStopsAndTellsWhenItCannotStart) {
  zk::testsupport::LogCapture log;
  // Touched on the session's strand and on its blocking jobs, one after the other.
  auto record = std::make_shared<std::vector<std::string>>();
  bool fail_next = false;
  SessionHarness h;
  h.seams.start_sound = [record, &fail_next](
                            std::uint32_t bitrate,
                            MessageSender) -> zk::Result<std::unique_ptr<SoundSharing>> {
    if (fail_next) return zk::fail(zk::Error::from_text("no default sound output"));
    record->push_back(fmt::format("start {}", bitrate));
    return std::unique_ptr<SoundSharing>(std::make_unique<FakeSound>(record));
  };
  h.start();
  h.send(th::SetSound{0});  // off already: nothing
  h.send(th::SetSound{96000});
  h.send(th::SetSound{64000});  // on: the bitrate changes, no restart
  h.send(th::SetSound{0});
  h.settle();
  EXPECT_EQ(*record, (std::vector<std::string>{"start 96000", "bitrate 64000", "stopped"}));
  EXPECT_EQ(log.matching("remote audio stopped").size(), 1u);

  fail_next = true;
  h.send(th::SetSound{96000});
  EXPECT_EQ(next_notice(h), "The remote computer's sound is unavailable: no default sound output");
  EXPECT_EQ(log.matching("cannot capture the sound: no default sound output").size(), 1u);
  EXPECT_EQ(h.end(), std::nullopt);
}

}  // namespace
}  // namespace zorvik::host::session::testing
