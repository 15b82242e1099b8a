#include "zorvik/host/session/rate_control.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::host::session {
namespace {

using namespace std::chrono_literals;

const Instant kT0 = Instant{} + 1000s;

TEST(VideoAckState, SmoothsTheRoundTripFromTheExactFrameOnly) {
  VideoAckState ack;
  ack.record_sent(1, kT0);
  ack.on_ack(1, kT0 + 20ms);
  EXPECT_EQ(ack.round_trip_ms.load(), 90u) << "(700 + 20) / 8";

  VideoAckState zero;
  zero.record_sent(1, kT0);
  zero.on_ack(1, kT0 + 999us);  // 0 whole milliseconds
  EXPECT_EQ(zero.round_trip_ms.load(), 87u) << "(700 + 0) / 8";

  VideoAckState early;
  early.record_sent(1, kT0);
  early.on_ack(1, kT0 - 5s);  // a clock reading earlier gives a sample of 0
  EXPECT_EQ(early.round_trip_ms.load(), 87u);
}

TEST(VideoAckState, PopsEverythingUpToTheAcknowledgedFrame) {
  VideoAckState ack;
  ack.record_sent(3, kT0);
  ack.record_sent(4, kT0 + 10ms);
  ack.record_sent(5, kT0 + 20ms);
  ack.record_sent(6, kT0 + 30ms);
  ack.on_ack(5, kT0 + 60ms);
  EXPECT_EQ(ack.sent_count(), 1u) << "3, 4 and 5 go, 6 stays";
  EXPECT_EQ(ack.acknowledged.load(), 5u);
  EXPECT_EQ(ack.round_trip_ms.load(), (40u + 700u) / 8) << "one sample, from frame 5";

  ack.on_ack(9, kT0 + 70ms);
  EXPECT_EQ(ack.sent_count(), 0u);
  const auto rtt = ack.round_trip_ms.load();
  EXPECT_EQ(rtt, (40u + 700u) / 8) << "frame 9 was never sent: no sample";
  ack.on_ack(7, kT0 + 80ms);
  EXPECT_EQ(ack.acknowledged.load(), 9u) << "a late acknowledgement never lowers the maximum";

  ack.record_sent(10, kT0 + 100ms);
  ack.clear_sent();
  ack.on_ack(10, kT0 + 200ms);
  EXPECT_EQ(ack.round_trip_ms.load(), rtt) << "after the reset the frame is gone";
  EXPECT_EQ(ack.acknowledged.load(), 10u);
}

TEST(VideoAckState, ConcurrentAcknowledgementsKeepTheMaximum) {
  VideoAckState ack;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&ack, t] {
      for (std::uint64_t n = 1000; n > 0; --n)
        ack.on_ack(n * 4 + t, kT0);
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(ack.acknowledged.load(), 4003u);
}

// Drives the estimator every `step` with a fixed outcome and returns the levels after each call.
struct Driver {
  RateEstimator e{kT0};
  Instant now = kT0;

  RateChange check(std::chrono::nanoseconds step, bool congested, std::uint64_t rtt = 50) {
    now += step;
    return rate_estimator_update(e, now, rtt, true, congested ? 0.31f : 0.0f);
  }
};

TEST(RateEstimator, DecreasesNeedTwoCongestedChecksAndFollowTheLadder) {
  Driver d;
  EXPECT_EQ(d.check(500ms, true), RateChange::unchanged) << "one congested check is not enough";
  EXPECT_EQ(d.e.level, 1.0f);
  const float ladder[] = {0.7f, 0.49f, 0.343f, 0.2401f, 0.1681f, 0.1176f, 0.0824f, 0.06f};
  const std::uint32_t balanced[] = {5'600'000, 3'920'000, 2'744'000, 1'920'800,
                                    1'344'560, 941'192,   658'834,   480'000};
  for (std::size_t i = 0; i < std::size(ladder); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(d.check(500ms, true), RateChange::lowered);
    EXPECT_NEAR(d.e.level, ladder[i], 5e-5);
    EXPECT_NEAR(rate_bitrate(d.e.level, 8'000'000), balanced[i], 2);
    const std::uint32_t fps_cap = i >= 5 ? 10 : i >= 3 ? 15 : 60;
    EXPECT_EQ(rate_frame_rate(d.e.level, 60, 60), fps_cap);
    // Speed (1.5 Mbit/s) reaches its floor at the sixth decrease.
    if (i >= 5) {
      EXPECT_EQ(rate_bitrate(d.e.level, 1'500'000), 250'000u);
    } else {
      EXPECT_GT(rate_bitrate(d.e.level, 1'500'000), 250'000u);
    }
  }
  // float32 exactly: not 5599999 as double arithmetic would give.
  EXPECT_EQ(rate_bitrate(0.7f, 8'000'000), 5'600'000u);
  EXPECT_EQ(rate_bitrate(d.e.level, 8'000'000), 480'000u);
  EXPECT_EQ(d.check(500ms, true), RateChange::unchanged) << "the floor holds";
  EXPECT_EQ(d.e.level, 0.06f);
}

TEST(RateEstimator, DecreasesComeAtMostEveryHalfSecond) {
  Driver d;
  d.check(100ms, true);
  EXPECT_EQ(d.check(100ms, true), RateChange::lowered) << "the last decrease starts 10 s back";
  EXPECT_EQ(d.check(250ms, true), RateChange::unchanged);
  EXPECT_EQ(d.check(249ms, true), RateChange::unchanged);
  EXPECT_EQ(d.check(1ms, true), RateChange::lowered);
  // A calm check in between breaks the pair.
  d.check(600ms, false);
  EXPECT_EQ(d.check(600ms, true), RateChange::unchanged);
  EXPECT_EQ(d.check(600ms, true), RateChange::lowered);
}

TEST(RateEstimator, RaisesNeedOneAndAHalfCalmSecondsAndFollowTheLadder) {
  Driver d;
  d.e.level = 0.06f;
  const float ladder[] = {0.078f,  0.1014f, 0.1318f, 0.1714f, 0.2228f, 0.2896f,
                          0.3765f, 0.4894f, 0.6363f, 0.8272f, 1.0f};
  EXPECT_EQ(d.check(1499ms, false), RateChange::unchanged);
  EXPECT_EQ(d.check(1ms, false), RateChange::raised);
  EXPECT_NEAR(d.e.level, ladder[0], 5e-5);
  for (std::size_t i = 1; i < std::size(ladder); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(d.check(1000ms, false), RateChange::unchanged);
    EXPECT_EQ(d.check(500ms, false), RateChange::raised);
    EXPECT_NEAR(d.e.level, ladder[i], 5e-5);
  }
  EXPECT_EQ(d.e.level, 1.0f);
  EXPECT_EQ(d.check(5s, false), RateChange::unchanged) << "the ceiling holds";

  // A congested check restarts the wait.
  Driver c;
  c.e.level = 0.5f;
  c.check(1000ms, false);
  c.check(400ms, true);
  EXPECT_EQ(c.check(1000ms, false), RateChange::unchanged);
  EXPECT_EQ(c.check(499ms, false), RateChange::unchanged);
  EXPECT_EQ(c.check(1ms, false), RateChange::raised);
}

TEST(RateEstimator, CongestionTests) {
  struct Case {
    const char* name;
    std::uint64_t base;  // first round trip, which sets the base
    std::uint64_t rtt;
    bool has_ack;
    float waited;
    bool congested;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"a waiting share of 0.31", 40, 40, true, 0.31f, true},
      {"0.31 without acknowledgements", 40, 5000, false, 0.31f, true},
      {"exactly 0.3 is not above it", 40, 40, true, 0.3f, false},
      {"0.3 leaves the round trip test", 40, 181, true, 0.3f, true},
      {"180 = 2 x 40 + 100 is not above", 40, 180, true, 0.0f, false},
      {"181 is", 40, 181, true, 0.0f, true},
      {"without acknowledgements the round trip is ignored", 40, 5000, false, 0.0f, false},
      {"not a number", 40, 40, true, nan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RateEstimator e(kT0);
    rate_estimator_update(e, kT0 + 1s, c.base, true, 0.0f);
    rate_estimator_update(e, kT0 + 2s, c.rtt, c.has_ack, c.waited);
    EXPECT_EQ(e.congested, c.congested);
  }
}

TEST(RateEstimator, TheBaseForgetsALowRoundTripAfterTwoWindows) {
  RateEstimator e(kT0);
  rate_estimator_update(e, kT0 + 1s, 40, true, 0.0f);
  // Within the same window and the next one, 181 ms is congestion against the 40 ms base.
  rate_estimator_update(e, kT0 + 20s, 181, true, 0.0f);
  EXPECT_TRUE(e.congested);
  EXPECT_EQ(e.min_rtt_previous, 40u);
  // Two window changes later the 40 ms sample is gone and 181 ms is the new base.
  rate_estimator_update(e, kT0 + 36s, 181, true, 0.0f);
  EXPECT_FALSE(e.congested);
  EXPECT_EQ(e.min_rtt_previous, 181u);
  EXPECT_EQ(e.min_rtt_current, 181u);
  // A clock that reads earlier than the window start changes no window.
  rate_estimator_update(e, kT0, 181, false, 0.0f);
  EXPECT_EQ(e.window_start, kT0 + 36s);
}

TEST(RateArithmetic, FrameRateAndBitrateRules) {
  EXPECT_EQ(rate_frame_rate(1.0f, 30, 60), 30u) << "the limit below the preset";
  EXPECT_EQ(rate_frame_rate(0.25f, 60, 60), 60u);
  EXPECT_EQ(rate_frame_rate(0.2499f, 60, 60), 15u);
  EXPECT_EQ(rate_frame_rate(0.12f, 60, 60), 15u);
  EXPECT_EQ(rate_frame_rate(0.1199f, 60, 60), 10u);
  EXPECT_EQ(rate_frame_rate(0.06f, 5, 20), 5u);

  EXPECT_EQ(rate_bitrate(1.0f, 8'000'000), 8'000'000u);
  EXPECT_EQ(rate_bitrate(0.06f, 8'000'000), 480'000u);
  EXPECT_EQ(rate_bitrate(0.06f, 200'000), 200'000u) << "never above the full bitrate";
  EXPECT_EQ(rate_bitrate(std::numeric_limits<float>::quiet_NaN(), 8'000'000), 250'000u);
  EXPECT_EQ(rate_bitrate(1.0f, 4'294'967'295u), 4'294'967'295u) << "saturates";
  EXPECT_EQ(rate_bitrate(-1.0f, 8'000'000), 250'000u);
}

struct StepWorld {
  std::vector<std::string> lines;
  RateEstimator e{kT0};
  RateStep step{kT0, [this](std::string_view l) { lines.emplace_back(l); }};
  Instant now = kT0;
  std::chrono::nanoseconds wait_total{0};
  std::uint64_t acked = 0;

  RateChange pass(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds waited,
                  std::uint64_t rtt = 100) {
    now += elapsed;
    wait_total += waited;
    ++acked;
    EXPECT_TRUE(step.due(now));
    return step.run(e, now, wait_total, acked, rtt, 60, 60, 8'000'000);
  }
};

TEST(RateStep, LogsTheExactPhrases) {
  StepWorld w;
  EXPECT_FALSE(w.step.due(kT0 + 499ms));
  EXPECT_TRUE(w.step.due(kT0 + 500ms));
  EXPECT_EQ(w.pass(500ms, 200ms), RateChange::unchanged);
  EXPECT_EQ(w.pass(500ms, 200ms), RateChange::lowered);
  ASSERT_EQ(w.lines.size(), 1u);
  EXPECT_EQ(w.lines[0],
            "video: the network cannot keep up, lowered to 5600 kbit/s at 60 fps (frame round "
            "trip 100 ms, waited 40% of the time for the controller)");
  for (int i = 0; i < 3; ++i)
    w.pass(500ms, 200ms);
  EXPECT_EQ(w.lines.back(),
            "video: the network cannot keep up, lowered to 1921 kbit/s at 15 fps (frame round "
            "trip 100 ms, waited 40% of the time for the controller)");
  w.lines.clear();
  while (w.e.level < 1.0f)
    w.pass(1500ms, 0ms, 60);
  ASSERT_EQ(w.lines.size(), 6u) << "0.2401 climbs back in six raises";
  EXPECT_EQ(w.lines[0],
            "video: the network keeps up, raised to 2497 kbit/s at 60 fps (frame round trip 60 "
            "ms, waited 0% of the time for the controller)");
  EXPECT_EQ(w.lines[5],
            "video: the network keeps up, back to the full 8000 kbit/s at 60 fps (frame round "
            "trip 60 ms, waited 0% of the time for the controller)");
}

TEST(RateStep, WaitTotalsAndAcknowledgementsAreDifferences) {
  StepWorld w;
  // No new acknowledgement: the round trip is not looked at, however high.
  w.now += 500ms;
  w.step.run(w.e, w.now, 0ns, 0, 10'000, 60, 60, 8'000'000);
  EXPECT_FALSE(w.e.congested);
  // The statistics line cleared the total: a smaller total counts from 0 again.
  w.wait_total = 2s;
  w.pass(500ms, 0ms);
  EXPECT_TRUE(w.e.congested);
  w.step.wait_total_reset();
  w.wait_total = 100ms;
  w.pass(500ms, 0ms);
  EXPECT_FALSE(w.e.congested) << "100 ms of 500 ms is 20%";
}

}  // namespace
}  // namespace zorvik::host::session
