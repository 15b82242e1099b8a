// The video of a session on an in-memory screen that changes with every copy, OpenH264 and a
// driven clock: the window of unacknowledged frames and its 3 s reset, acknowledged frames and
// keyframe requests, and a display whose size changes.
#include <gtest/gtest.h>

#include "session_harness.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

std::vector<tc::VideoFrame> frames_of(const SessionHarness& h) {
  std::vector<tc::VideoFrame> out;
  for (const auto& m : h.inbox.all()) {
    if (const auto* f = std::get_if<tc::VideoFrame>(&m)) out.push_back(*f);
  }
  return out;
}

std::size_t frame_count(const SessionHarness& h) {
  return h.inbox.count(is<tc::VideoFrame>);
}

TEST(SessionVideo, UnacknowledgedItStopsAtFiveFramesAndAfter3sSendsAKeyframeAgain) {
  zk::testsupport::LogCapture log;
  SessionHarness h;
  h.screen->set_changing(true);
  const Instant t0 = h.clock->now();
  h.start();
  // 30 frames a second and the first round trip of 100 ms: a window of 5.
  // The driven clock stops short of the 3 s rule however far it runs ahead of the frames still
  // on their way through the encoder and the writer.
  ASSERT_TRUE(h.advance_until([&] { return h.clock->now() >= t0 + 2900ms; }));
  ASSERT_TRUE(h.inbox.wait_count(is<tc::VideoFrame>, 5));
  h.settle();
  auto frames = frames_of(h);
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].frame, i + 1);
    EXPECT_EQ(frames[i].keyframe, i == 0) << "frame " << i + 1;
    EXPECT_EQ(frames[i].width, 64u);
    EXPECT_EQ(frames[i].height, 48u);
  }
  EXPECT_TRUE(log.matching("has not acknowledged").empty());

  // After 3 s of a full window everything counts as acknowledged and a keyframe goes out.
  // (Rate control meanwhile found the controller too slow: the next window is smaller.)
  ASSERT_TRUE(h.advance_until([&] { return frame_count(h) >= 6; }));
  frames = frames_of(h);
  EXPECT_EQ(frames[5].frame, 6u);
  EXPECT_TRUE(frames[5].keyframe);
  EXPECT_EQ(log.matching("the controller has not acknowledged video for 3s (sent #5, "
                         "acknowledged #0); resending a keyframe")
                .size(),
            1u);
}

TEST(SessionVideo, AcknowledgedFramesKeepComingAndAKeyframeFollowsTheRequest) {
  SessionHarness h;
  h.screen->set_changing(true);
  h.start();
  ASSERT_TRUE(h.advance_until([&] {
    h.acknowledge_newest();
    return frame_count(h) >= 20;
  }));
  auto frames = frames_of(h);
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(frames[i].frame, i + 1);
  EXPECT_TRUE(frames[0].keyframe);
  EXPECT_FALSE(frames[19].keyframe);

  const std::size_t before = frames.size();
  h.send(th::RequestKeyframe{});
  h.settle();
  ASSERT_TRUE(h.advance_until([&] {
    h.acknowledge_newest();
    const auto now = frames_of(h);
    for (std::size_t i = before; i < now.size(); ++i)
      if (now[i].keyframe) return true;
    return false;
  }));
}

TEST(SessionVideo, ADisplayOfANewSizeIsAnnouncedRestartsTheCaptureAndLeavesItsBounds) {
  zk::testsupport::LogCapture log;
  SessionHarness h;
  h.screen->set_changing(true);
  h.start_in_control();
  // Past the first look at the displays, which is only remembered.
  const Instant first_check = h.clock->now() + 3s;
  ASSERT_TRUE(h.advance_until([&] {
    h.acknowledge_newest();
    return h.clock->now() >= first_check;
  }));
  EXPECT_EQ(h.capture_opens.load(), 1);
  EXPECT_EQ(h.inbox.count(is<tc::DisplayList>), 0u);

  h.screen->set_monitors({zk::media::MonitorInfo{1, {0, 0, 80, 60}, true, {}, "screen"}});
  ASSERT_TRUE(h.advance_until([&] {
    h.acknowledge_newest();
    const auto frames = frames_of(h);
    return !frames.empty() && frames.back().width == 80;
  }));
  const auto list = std::get<tc::DisplayList>(*h.inbox.take_until(is<tc::DisplayList>));
  ASSERT_EQ(list.displays.size(), 1u);
  EXPECT_EQ(list.displays[0].width, 80u);
  EXPECT_EQ(list.current, 0u);
  EXPECT_EQ(h.capture_opens.load(), 2);
  EXPECT_EQ(log.matching("the displays changed: [80x60]").size(), 1u);
  EXPECT_EQ(log.matching("display 0 has a new size: restarting the capture").size(), 1u);
  // The first picture of the new capture is a keyframe of the new size.
  for (const auto& f : frames_of(h)) {
    if (f.width == 80) {
      EXPECT_TRUE(f.keyframe);
      EXPECT_EQ(f.height, 60u);
      break;
    }
  }

  // The new bounds go to the input thread before the next pointer position.
  const std::size_t from = h.input->size();
  h.send(th::PointerMove{1.0f, 1.0f});
  ASSERT_TRUE(h.input->wait_lines(from + 2));
  EXPECT_EQ(h.input->since(from), (std::vector<std::string>{"bounds 0,0 80x60", "move 79 59"}));
}

// On a screen where nothing changes, a new quality preset or a display chosen again shows at
// once as a key picture; the preset already in use sends nothing.
TEST(SessionVideo, AQualityOrDisplayChangeShowsAtOnceOnAStillScreen) {
  SessionHarness h;
  h.start_in_control();
  // The still screen sent its first picture and then nothing for a while.
  h.run_for(3s, 100ms);
  h.acknowledge_newest();
  const std::size_t still = frame_count(h);
  h.run_for(2s, 100ms);
  ASSERT_EQ(frame_count(h), still);

  auto new_keyframe_after = [&](std::size_t before) {
    return h.advance_until([&] {
      h.acknowledge_newest();
      const auto now = frames_of(h);
      for (std::size_t i = before; i < now.size(); ++i)
        if (now[i].keyframe) return true;
      return false;
    });
  };

  h.send(th::SetQuality{zk::proto::Quality::Quality});
  h.settle();
  EXPECT_TRUE(new_keyframe_after(still)) << "after a new quality preset";

  // The same preset again changes nothing on the screen.
  h.run_for(1s, 100ms);
  const std::size_t same = frame_count(h);
  h.send(th::SetQuality{zk::proto::Quality::Quality});
  h.settle();
  h.run_for(2s, 100ms);
  EXPECT_EQ(frame_count(h), same);

  h.send(th::SelectDisplay{0});
  h.settle();
  EXPECT_TRUE(new_keyframe_after(same)) << "after choosing the display";
}

TEST(SessionVideo, FilesOnlyStopsTheVideo) {
  SessionHarness h;
  h.screen->set_changing(true);
  h.start();
  ASSERT_TRUE(h.advance_until([&] {
    h.acknowledge_newest();
    return frame_count(h) >= 3;
  }));
  h.send(th::FilesOnly{});
  h.settle();
  // The capture thread ends by itself: nothing more is captured however long time runs.
  h.run_for(3s, 500ms);
  const int polls = h.screen->polls();
  h.run_for(3s, 500ms);
  EXPECT_EQ(h.screen->polls(), polls);
  EXPECT_EQ(h.host->status().sessions.at(0).level, "files");
}

}  // namespace
}  // namespace zorvik::host::session::testing
