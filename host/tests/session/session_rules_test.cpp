// The session's small rules as tables: picture sizes, pacing, the window of unacknowledged
// frames, pointer positions, wheel notches, frame-rate limits and held modifier keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zorvik/host/session/input_rules.hpp"
#include "zorvik/host/session/video_shared.hpp"

namespace zorvik::host::session {
namespace {

using namespace std::chrono_literals;
using zk::proto::Key;

TEST(SentWidth, HalvesToThePresetAndToWhatTheEncoderTakes) {
  struct Case {
    std::uint32_t width, height;
    std::uint8_t quality;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {3840, 2160, 0, 960},   // 1920 is still above 1280
      {2560, 1440, 0, 1280},  //
      {1280, 720, 0, 1280},   //
      {3840, 2160, 2, 3840},  // exactly the encoder's largest
      {5120, 1440, 2, 2560},  // too wide for the encoder whatever the preset
      {2160, 3840, 2, 2160},  // upright: the long side is the height
      {4096, 2304, 2, 2048},  // the short side is too long
      {7680, 4320, 1, 1920},  //
      {3, 1, 0, 3},           // one row cannot be halved
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sent_width(c.width, c.height, video_preset(c.quality).width_limit), c.expected)
        << c.width << "x" << c.height << " at quality " << int(c.quality);
  }
}

TEST(VideoPreset, ThreePresetsAndBalancedForAnythingElse) {
  EXPECT_EQ(video_preset(0).frame_rate, 20u);
  EXPECT_EQ(video_preset(0).bitrate, 1'500'000u);
  EXPECT_EQ(video_preset(1).bitrate, 8'000'000u);
  EXPECT_EQ(video_preset(2).width_limit, kNoWidthLimit);
  EXPECT_EQ(video_preset(2).bitrate, 12'000'000u);
  EXPECT_EQ(video_preset(7).width_limit, 2560u);
}

TEST(Pacing, IntervalWindowAndIdleTimeout) {
  EXPECT_EQ(frame_interval(30), 33ms);
  EXPECT_EQ(frame_interval(0), 1000ms);
  EXPECT_EQ(frame_interval(1), 1000ms);
  EXPECT_EQ(frame_interval(5), 200ms);

  struct Window {
    std::uint32_t fps;
    std::uint64_t rtt;
    std::uint32_t expected;
  };
  for (const Window& w :
       {Window{30, 100, 5}, Window{60, 100, 8}, Window{60, 20, 4}, Window{20, 1000, 12},
        Window{30, 0, 3}, Window{60, std::numeric_limits<std::uint64_t>::max(), 12}}) {
    EXPECT_EQ(unacknowledged_window(w.fps, w.rtt), w.expected) << w.fps << " fps, " << w.rtt;
  }

  EXPECT_EQ(capture_timeout(500ms, 16ms, 60), 16ms);
  EXPECT_EQ(capture_timeout(2s, 16ms, 60), 100ms);
  EXPECT_EQ(capture_timeout(11s, 16ms, 60), 250ms);
  // At 5 frames a second the interval is longer than either idle wait.
  EXPECT_EQ(capture_timeout(2s, 200ms, 5), 200ms);
  EXPECT_EQ(capture_timeout(11s, 200ms, 5), 250ms);
  EXPECT_EQ(capture_timeout(11s, 1000ms, 1), 1000ms);
}

TEST(Pacing, ChangedRowsFollowThePictureThroughHalving) {
  using zk::media::RowSpan;
  EXPECT_EQ(halved_rows(std::nullopt, 3840, 1920, 1080), std::nullopt);
  EXPECT_EQ(halved_rows(RowSpan{10, 21}, 2560, 2560, 1440), (RowSpan{10, 21}));
  EXPECT_EQ(halved_rows(RowSpan{10, 21}, 2560, 1280, 720), (RowSpan{5, 11}));
  EXPECT_EQ(halved_rows(RowSpan{10, 21}, 3840, 960, 540), (RowSpan{2, 6}));
  // The last row of an odd height is dropped by the halving: the span stays inside.
  EXPECT_EQ(halved_rows(RowSpan{0, 1081}, 1920, 960, 540), (RowSpan{0, 540}));
  EXPECT_EQ(halved_rows(RowSpan{}, 1920, 960, 540), (RowSpan{}));
}

TEST(PointerPixel, ClampsToTheShownDisplayAndEndsOnItsLastPixel) {
  const zk::media::Rect right{1920, 0, 1280, 1024};
  struct Case {
    float x, y;
    PixelPosition expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {-0.5f, 2.0f, {1920, 1023}}, {0.0f, 0.0f, {1920, 0}}, {1.0f, 1.0f, {3199, 1023}},
      {0.5f, 0.5f, {2560, 512}},   {nan, nan, {1920, 0}},   {0.9999f, 0.0f, {3199, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pointer_pixel(c.x, c.y, right), c.expected) << c.x << "," << c.y;
  // Beyond 32 bits the sum wraps as the wire's arithmetic does.
  const zk::media::Rect far{std::numeric_limits<std::int32_t>::max(), -5, 10, 10};
  EXPECT_EQ(pointer_pixel(0.5f, 0.0f, far).x, std::numeric_limits<std::int32_t>::min() + 4);
}

TEST(WheelNotches, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(wheel_notches(0.5f), 1);
  EXPECT_EQ(wheel_notches(-0.5f), -1);
  EXPECT_EQ(wheel_notches(2.4f), 2);
  EXPECT_EQ(wheel_notches(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(wheel_notches(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(wheel_notches(-3e9f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(wheel_notches(std::numeric_limits<float>::infinity()),
            std::numeric_limits<std::int32_t>::max());
}

TEST(FrameRateLimit, KeptBetweenFiveAndSixty) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 5},   {5, 5},   {6, 6},
                                                           {59, 59}, {60, 60}, {120, 60}};
  for (auto [asked, kept] : cases)
    EXPECT_EQ(frame_rate_limit(asked), kept) << asked;
}

TEST(HeldKeys, TracksOnlyModifiersAndKnowsTheTaskManagerChord) {
  HeldKeys held;
  EXPECT_FALSE(held.either_held(Key::Shift, Key::RightShift));
  held.key(Key::A, true);
  EXPECT_TRUE(held.empty());
  held.key(Key::RightShift, true);
  EXPECT_TRUE(held.either_held(Key::Shift, Key::RightShift));
  held.key(Key::RightControl, true);
  EXPECT_TRUE(task_manager_chord(held));
  held.key(Key::Alt, true);
  EXPECT_FALSE(task_manager_chord(held));
  held.key(Key::Alt, false);
  held.key(Key::RightMeta, true);
  EXPECT_FALSE(task_manager_chord(held));
  held.clear();
  EXPECT_FALSE(task_manager_chord(held));
}

}  // namespace
}  // namespace zorvik::host::session
