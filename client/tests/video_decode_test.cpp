// The decode thread with a decoder the test scripts, on a clock the test drives.
#include "zk/client/video_decode.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "session_fixture.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::client {
namespace {

using namespace testing;
namespace th = proto::to_host;
using proto::ControllerToHost;

struct DecodeThread {
  explicit DecodeThread(std::function<Result<bool>(std::span<const std::uint8_t>)> script) {
    auto fake = std::make_shared<FakeEnvironment>();
    fake->decoders = [script](std::shared_ptr<SessionShared>,
                              Wake) -> Result<std::unique_ptr<FrameDecoder>> {
      return std::make_unique<ScriptedDecoder>(script);
    };
    environment = fake;
    auto [frames_tx, frames_rx] = make_frame_queue();
    auto [out_tx, out_rx] = base::make_queue<ControllerToHost>();
    frames = std::move(frames_tx);
    outgoing = std::move(out_rx);
    inputs = std::make_shared<DecodeThreadInputs>(
        DecodeThreadInputs{std::move(frames_rx), "[::1]:5000", fake, shared, [this] { ++wakes; },
                           std::move(out_tx), clock, {}});
  }
  ~DecodeThread() { stop(); }

  void start() {
    thread = std::thread([box = inputs] { video_decode_loop(std::move(*box)); });
  }
  void stop() {
    frames = FrameSender();
    if (thread.joinable()) thread.join();
  }

  // Hands a frame over and returns what the thread sent for it, up to its acknowledgement.
  std::vector<ControllerToHost> decode(std::uint64_t frame) {
    EXPECT_EQ(frames.offer(frame, {0, 0, 0, 1}, false), FrameSender::Offer::Queued);
    std::vector<ControllerToHost> sent;
    while (auto message = outgoing.pop_wait()) {
      sent.push_back(*message);
      if (std::holds_alternative<th::VideoAck>(*message)) break;
    }
    return sent;
  }

  std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ClientEnvironment> environment;
  std::shared_ptr<DecodeThreadInputs> inputs;
  FrameSender frames;
  base::Receiver<ControllerToHost> outgoing;
  std::atomic<int> wakes{0};
  std::thread thread;
};

TEST(DecodeThread, KeyFramesAreAskedForAtMostOnceASecondAndEveryFrameIsAcknowledged) {
  testsupport::LogCapture log;
  std::deque<Result<bool>> answers;
  answers.push_back(fail(Error::from_text("decode: broken slice")));
  for (int i = 0; i < 3; ++i)
    answers.push_back(fail(Error::from_text("decode: broken slice")));
  answers.push_back(false);
  answers.push_back(true);
  DecodeThread t([&](std::span<const std::uint8_t>) {
    auto next = std::move(answers.front());
    answers.pop_front();
    return next;
  });
  t.start();
  using Sent = std::vector<ControllerToHost>;
  EXPECT_EQ(t.decode(1), (Sent{th::RequestKeyframe{}, th::VideoAck{1}}));
  t.clock->advance(500ms);
  EXPECT_EQ(t.decode(2), (Sent{th::VideoAck{2}}));
  t.clock->advance(500ms);
  // Exactly one second after the request: not yet.
  EXPECT_EQ(t.decode(3), (Sent{th::VideoAck{3}}));
  t.clock->advance(500ms);
  EXPECT_EQ(t.decode(4), (Sent{th::RequestKeyframe{}, th::VideoAck{4}}));
  // No picture yet, then a picture.
  EXPECT_EQ(t.decode(5), (Sent{th::VideoAck{5}}));
  EXPECT_EQ(t.decode(6), (Sent{th::VideoAck{6}}));
  t.stop();
  EXPECT_EQ(t.shared->decode_errors.load(), 4u);
  EXPECT_EQ(t.shared->frames_decoded.load(), 1u);
  EXPECT_EQ(log.matching("session [::1]:5000: video frame #1 could not be decoded, asking for a "
                         "keyframe: decode: broken slice")
                .size(),
            1u);
  EXPECT_EQ(
      log.matching("session [::1]:5000: decode error #2 (frame #2): decode: broken slice").size(),
      1u);
  EXPECT_EQ(log.matching("could not be decoded").size(), 1u);
  EXPECT_EQ(log.matching("session [::1]:5000: decoder stopped").size(), 1u);
}

TEST(DecodeThread, ADecoderThatCannotBeMadeTellsTheWindowAndEndsTheThread) {
  testsupport::LogCapture log;
  DecodeThread t([](std::span<const std::uint8_t>) -> Result<bool> { return true; });
  auto* environment = static_cast<FakeEnvironment*>(t.environment.get());
  environment->decoders = [](std::shared_ptr<SessionShared>,
                             Wake) -> Result<std::unique_ptr<FrameDecoder>> {
    return fail(Error::from_text("openh264 decoder: no decoder instance (code 1)"));
  };
  t.start();
  t.thread.join();
  ASSERT_EQ(t.shared->events.lock()->size(), 1u);
  EXPECT_EQ(std::get<events::Notice>(t.shared->events.lock()->front()).text,
            "Video decoder failed: openh264 decoder: no decoder instance (code 1)");
  EXPECT_EQ(t.wakes.load(), 0);
  EXPECT_EQ(log.matching("session [::1]:5000: the video decoder could not be created: openh264 "
                         "decoder: no decoder instance (code 1)")
                .size(),
            1u);
  // The loop's next frame finds the queue closed.
  EXPECT_EQ(t.frames.offer(1, {1}, true), FrameSender::Offer::Closed);
}

TEST(DecodeThread, AStalledDecoderHoldsABoundedQueue) {
  std::mutex gate;
  std::unique_lock<std::mutex> stalled(gate);
  std::atomic<int> decoded{0};
  DecodeThread t([&](std::span<const std::uint8_t>) -> Result<bool> {
    std::lock_guard wait(gate);
    ++decoded;
    return true;
  });
  t.start();
  int queued = 0;
  int dropped = 0;
  for (std::uint64_t frame = 1; frame <= 500; ++frame) {
    switch (t.frames.offer(frame, std::vector<std::uint8_t>(4096), frame % 100 == 1)) {
      case FrameSender::Offer::Queued:
        ++queued;
        break;
      case FrameSender::Offer::Dropped:
      case FrameSender::Offer::StartedDropping:
        ++dropped;
        break;
      case FrameSender::Offer::Closed:
        FAIL();
    }
  }
  // One frame in the decoder, at most 120 waiting.
  EXPECT_LE(queued, 121);
  EXPECT_EQ(queued + dropped, 500);
  stalled.unlock();
  t.stop();
  EXPECT_EQ(decoded.load(), queued);
}

}  // namespace
}  // namespace zk::client
