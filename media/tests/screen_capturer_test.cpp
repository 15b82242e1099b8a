#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zk/base/log.hpp"
#include "zk/media/memory_capture.hpp"
#include "zk/media/screen_capturer.hpp"

namespace zk::media {
namespace {

using std::chrono::milliseconds;
using Status = DuplicationFrame::Status;

CapturedFrame solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return CapturedFrame{std::vector<std::uint8_t>(std::size_t{w} * h * 4, v), w, h};
}

DuplicationFrame picture_frame(CapturedFrame f) {
  DuplicationFrame d;
  d.status = Status::kChanged;
  d.picture = std::move(f);
  return d;
}

DuplicationFrame pointer_frame(std::int32_t x, std::int32_t y, bool with_shape) {
  DuplicationFrame d;
  d.status = Status::kChanged;
  d.pointer = PointerPosition{.visible = true, .x = x, .y = y};
  if (with_shape)  // one opaque white pixel
    d.shape = PointerShape{.type = 2,
                           .width = 1,
                           .height = 1,
                           .pitch = 4,
                           .hot_x = 0,
                           .hot_y = 0,
                           .bytes = {255, 255, 255, 255}};
  return d;
}

DuplicationFrame status_frame(Status s) {
  DuplicationFrame d;
  d.status = s;
  return d;
}

struct Lines {
  std::vector<std::string> warn, info, debug;
  LogSinks sinks() {
    return LogSinks{.warn = [this](std::string_view l) { warn.emplace_back(l); },
                    .info = [this](std::string_view l) { info.emplace_back(l); },
                    .debug = [this](std::string_view l) { debug.emplace_back(l); }};
  }
};

class CapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZORVIK_CAPTURE");
    screen->clock = &clock;
    screen->displays.list = {
        MonitorInfo{
            .handle = 1, .rect = {1920, 0, 4, 2}, .primary = false, .edid = {}, .output_name = {}},
        MonitorInfo{
            .handle = 2, .rect = {0, 0, 4, 2}, .primary = true, .edid = {}, .output_name = {}}};
    screen->picture = solid(4, 2, 9);
    screen->script = std::make_shared<DuplicationScript>();
  }

  ScreenCapturer open(std::uint32_t index = 0, bool force_polling = false) {
    auto c = ScreenCapturer::open_with(std::make_unique<MemoryCaptureBackend>(screen), index,
                                       force_polling, CaptureOptions{lines.sinks(), &clock});
    EXPECT_TRUE(c) << c.error().chained_text();
    return std::move(*c);
  }

  DuplicationScript& script() { return *screen->script; }

  std::shared_ptr<MemoryScreen> screen = std::make_shared<MemoryScreen>();
  ManualCaptureClock clock;
  Lines lines;
};

TEST(PollingForcedBy, OnlyExactlyPoll) {
  EXPECT_TRUE(polling_forced_by("poll"));
  for (const char* v : {"POLL", "Poll", "poll ", " poll", "", "polling"})
    EXPECT_FALSE(polling_forced_by(v)) << v;
  EXPECT_FALSE(polling_forced_by(nullptr));
}

TEST_F(CapturerTest, OpenPicksTheDisplayInDisplayOrderAndLogsHowItCaptures) {
  auto c = open(0);
  EXPECT_EQ(c.monitor().handle, 2u);  // the primary
  EXPECT_TRUE(c.duplicating());
  EXPECT_FALSE(c.draw_pointer());
  ASSERT_EQ(lines.info.size(), 1u);
  EXPECT_EQ(lines.info[0], "capturing display 0 (4x2 at 0,0) using desktop duplication");
  EXPECT_TRUE(lines.warn.empty());

  auto second = open(1, true);
  EXPECT_EQ(second.monitor().handle, 1u);
  EXPECT_FALSE(second.duplicating());
  EXPECT_EQ(lines.info.back(), "capturing display 1 (4x2 at 1920,0) using polling");
}

TEST_F(CapturerTest, OpenFailures) {
  auto missing = ScreenCapturer::open_with(std::make_unique<MemoryCaptureBackend>(screen), 2, false,
                                           CaptureOptions{lines.sinks(), &clock});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chained_text(), "display 2 not found");

  screen->displays.failure = "no screen";
  auto unlisted = ScreenCapturer::open_with(std::make_unique<MemoryCaptureBackend>(screen), 0,
                                            false, CaptureOptions{lines.sinks(), &clock});
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().chained_text(), "enumerate displays: no screen");
}

TEST_F(CapturerTest, NoFastPathMeansPollingWithAWarning) {
  screen->script.reset();
  auto c = open();
  EXPECT_FALSE(c.duplicating());
  ASSERT_EQ(lines.warn.size(), 1u);
  EXPECT_EQ(lines.warn[0],
            "desktop duplication unavailable, polling instead: no fast path on this screen");
}

TEST_F(CapturerTest, EnvironmentForcesPollingOnlyWithExactlyPoll) {
  setenv("ZORVIK_CAPTURE", "POLL", 1);
  EXPECT_TRUE(open().duplicating());
  setenv("ZORVIK_CAPTURE", "poll", 1);
  EXPECT_FALSE(open().duplicating());
  unsetenv("ZORVIK_CAPTURE");
  EXPECT_TRUE(lines.warn.empty());
}

TEST_F(CapturerTest, PollingPacesCapturesAndDropsUnchangedPictures) {
  auto c = open(0, true);
  // The first capture does not wait: the last one counts as a second ago.
  auto first = c.next_frame(milliseconds(100));
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ(**first, solid(4, 2, 9));
  EXPECT_EQ(clock.slept(), std::chrono::nanoseconds::zero());

  clock.advance(milliseconds(30));
  auto same = c.next_frame(milliseconds(100));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, nullptr);
  EXPECT_EQ(clock.slept(), milliseconds(70));

  screen->picture = solid(4, 2, 10);
  auto changed = c.next_frame(milliseconds(100));
  ASSERT_TRUE(changed);
  ASSERT_NE(*changed, nullptr);
  EXPECT_EQ(**changed, solid(4, 2, 10));
  EXPECT_EQ(clock.slept(), milliseconds(170));
  EXPECT_EQ(screen->polls, 3);
}

// A log that keeps its lines, for the capturer's default sinks.
class KeptLines final : public zk::log::Sink {
 public:
  explicit KeptLines(std::vector<std::string>& lines) : lines_(lines) {}
  void write_line(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

TEST_F(CapturerTest, WithoutSinksOfItsOwnItWritesToTheProgramsLog) {
  std::vector<std::string> kept;
  zk::log::replace_for_tests(std::make_unique<KeptLines>(kept),
                             zk::log::Filter(zk::log::Level::Info));
  screen->script = nullptr;
  CaptureOptions options;
  options.clock = &clock;
  auto c = ScreenCapturer::open_with(std::make_unique<MemoryCaptureBackend>(screen), 0, false,
                                     std::move(options));
  zk::log::replace_for_tests(zk::log::stderr_sink(), zk::log::Filter(zk::log::Level::Off));
  ASSERT_TRUE(c);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_NE(kept[0].find(" WARN zk_media::capture: desktop duplication unavailable"),
            std::string::npos)
      << kept[0];
  EXPECT_NE(kept[1].find(" INFO zk_media::capture: capturing display 0"), std::string::npos)
      << kept[1];
}

TEST_F(CapturerTest, PollingFailureIsAnErrorAndTheCapturerStaysUsable) {
  auto c = open(0, true);
  screen->poll_failure = "Get RGBA data failed";
  auto failed = c.next_frame(milliseconds(0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chained_text(), "screen capture: capture: Get RGBA data failed");
  // The polling capture's error goes into the text in its short form, without its causes.
  screen->poll_failure_cause = "the X server closed the connection";
  failed = c.next_frame(milliseconds(0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chained_text(), "screen capture: capture: Get RGBA data failed");
  screen->poll_failure.reset();
  auto next = c.next_frame(milliseconds(0));
  ASSERT_TRUE(next);
  EXPECT_NE(*next, nullptr);
}

TEST_F(CapturerTest, FastPathWaitsTwoHundredMsFirstThenAtMostTwenty) {
  auto c = open();
  script().frames.push_back(picture_frame(solid(4, 2, 1)));
  auto first = c.next_frame(milliseconds(1000));
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ(**first, solid(4, 2, 1));

  for (auto timeout : {milliseconds(1000), milliseconds(5), milliseconds(20)}) {
    auto nothing = c.next_frame(timeout);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, nullptr);
  }
  EXPECT_EQ(script().waits, (std::vector<milliseconds>{milliseconds(200), milliseconds(20),
                                                       milliseconds(5), milliseconds(20)}));
  EXPECT_EQ(screen->polls, 0);
}

TEST_F(CapturerTest, AFastPathWokenByEveryChangeWaitsTheWholeTimeOutUnlessItDrawsThePointer) {
  struct Case {
    const char* what;
    bool draw_pointer;
    std::vector<milliseconds> waits;
  };
  const Case cases[] = {
      {"the pointer sent apart", false, {milliseconds(200), milliseconds(250), milliseconds(5)}},
      {"the pointer drawn in", true, {milliseconds(200), milliseconds(20), milliseconds(5)}},
  };
  for (const Case& k : cases) {
    screen->script = std::make_shared<DuplicationScript>();
    script().wakes_at_changes = true;
    auto c = open();
    c.set_draw_pointer(k.draw_pointer);
    script().frames.push_back(picture_frame(solid(4, 2, 1)));
    auto first = c.next_frame(milliseconds(1000));
    ASSERT_TRUE(first && *first) << k.what;
    for (auto timeout : {milliseconds(250), milliseconds(5)}) {
      auto nothing = c.next_frame(timeout);
      ASSERT_TRUE(nothing) << k.what;
      EXPECT_EQ(*nothing, nullptr) << k.what;
    }
    EXPECT_EQ(script().waits, k.waits) << k.what;
  }
}

TEST_F(CapturerTest, NoFirstPictureWithinTheWaitTakesOnePlainCopyAtOnce) {
  auto c = open();
  auto first = c.next_frame(milliseconds(1));
  ASSERT_TRUE(first);
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ(**first, solid(4, 2, 9));
  EXPECT_EQ(screen->polls, 1);
  EXPECT_EQ(script().waits, std::vector<milliseconds>{milliseconds(200)});
  EXPECT_EQ(clock.slept(), std::chrono::nanoseconds::zero());
  EXPECT_TRUE(c.duplicating());
}

TEST_F(CapturerTest, PointerOnlyUpdatesRedrawTheCleanPicture) {
  auto c = open();
  c.set_draw_pointer(true);
  EXPECT_TRUE(c.draw_pointer());
  // A desktop picture together with the pointer at (1, 0).
  auto d = picture_frame(solid(4, 2, 0));
  d.pointer = PointerPosition{true, 1, 0};
  d.shape = pointer_frame(0, 0, true).shape;
  script().frames.push_back(std::move(d));
  auto first = c.next_frame(milliseconds(20));
  ASSERT_TRUE(first && *first);
  auto expected = solid(4, 2, 0);
  std::fill_n(&expected.pixels[1 * 4], 3, 255);
  EXPECT_EQ(**first, expected);

  // Only the pointer moves: the clean picture with the pointer at its new place.
  script().frames.push_back(pointer_frame(3, 1, false));
  auto moved = c.next_frame(milliseconds(20));
  ASSERT_TRUE(moved && *moved);
  expected = solid(4, 2, 0);
  std::fill_n(&expected.pixels[(1 * 4 + 3) * 4], 3, 255);
  EXPECT_EQ(**moved, expected);

  // A new desktop picture replaces the clean one.
  script().frames.push_back(picture_frame(solid(4, 2, 50)));
  script().frames.push_back(pointer_frame(0, 0, false));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  auto again = c.next_frame(milliseconds(20));
  ASSERT_TRUE(again && *again);
  expected = solid(4, 2, 50);
  std::fill_n(&expected.pixels[0], 3, 255);
  EXPECT_EQ(**again, expected);

  // Switched off: pictures come clean, pointer-only updates give nothing.
  c.set_draw_pointer(false);
  script().frames.push_back(pointer_frame(2, 0, false));
  auto off = c.next_frame(milliseconds(20));
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, nullptr);
  script().frames.push_back(picture_frame(solid(4, 2, 60)));
  auto clean = c.next_frame(milliseconds(20));
  ASSERT_TRUE(clean && *clean);
  EXPECT_EQ(**clean, solid(4, 2, 60));
}

TEST_F(CapturerTest, PointerDrawingSwitchedOnAfterAPictureStartsFromThatPicture) {
  auto c = open();
  script().frames.push_back(picture_frame(solid(4, 2, 7)));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  c.set_draw_pointer(true);
  script().frames.push_back(pointer_frame(0, 1, true));
  auto drawn = c.next_frame(milliseconds(20));
  ASSERT_TRUE(drawn && *drawn);
  auto expected = solid(4, 2, 7);
  std::fill_n(&expected.pixels[4 * 4], 3, 255);
  EXPECT_EQ(**drawn, expected);
}

TEST_F(CapturerTest, LostAccessIsRemadeAndThreeSecondsOfFailuresSwitchToPolling) {
  auto c = open();
  script().frames.push_back(picture_frame(solid(4, 2, 1)));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));

  script().frames.push_back(status_frame(Status::kAccessLost));
  auto lost = c.next_frame(milliseconds(20));
  ASSERT_TRUE(lost);
  EXPECT_EQ(*lost, nullptr);

  // Remaking fails; each call sleeps its whole wait until 3 s have passed.
  for (int i = 0; i < 200; ++i)
    script().remakes.push_back(fail(Error::from_text("still gone")));
  int calls = 0;
  while (c.duplicating() && calls < 1000) {
    auto r = c.next_frame(milliseconds(20));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, nullptr);
    ++calls;
  }
  EXPECT_FALSE(c.duplicating());
  EXPECT_EQ(calls, 151);  // 150 sleeps of 20 ms, then the 3 s rule
  ASSERT_FALSE(lines.debug.empty());
  EXPECT_EQ(lines.debug[0], "desktop duplication not available yet: still gone");
  ASSERT_EQ(lines.warn.size(), 1u);
  EXPECT_EQ(lines.warn[0],
            "desktop duplication stopped (desktop duplication: still gone); switching to polling");

  // Polling from now on.
  auto polled = c.next_frame(milliseconds(0));
  ASSERT_TRUE(polled && *polled);
  EXPECT_EQ(**polled, solid(4, 2, 9));
}

TEST_F(CapturerTest, ARemadeFastPathCarriesOn) {
  auto c = open();
  script().frames.push_back(picture_frame(solid(4, 2, 1)));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  script().frames.push_back(status_frame(Status::kAccessLost));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  script().remakes.push_back(fail(Error::from_text("not yet")));
  script().remakes.push_back({});
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  script().frames.push_back(picture_frame(solid(4, 2, 2)));
  auto next = c.next_frame(milliseconds(20));
  ASSERT_TRUE(next && *next);
  EXPECT_EQ(**next, solid(4, 2, 2));
  EXPECT_EQ(script().remake_calls, 2);
  EXPECT_TRUE(c.duplicating());
  EXPECT_TRUE(lines.warn.empty());
}

TEST_F(CapturerTest, AFastPathErrorSwitchesToPollingForGood) {
  auto c = open();
  script().frames.push_back(picture_frame(solid(4, 2, 1)));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  script().frames.push_back(fail(Error::from_text("the X server refused it")));
  auto r = c.next_frame(milliseconds(20));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
  EXPECT_FALSE(c.duplicating());
  ASSERT_EQ(lines.warn.size(), 1u);
  EXPECT_EQ(lines.warn[0],
            "desktop duplication stopped (next desktop frame: the X server refused it); switching "
            "to polling");
  c.set_draw_pointer(true);  // polling draws no pointer
  auto polled = c.next_frame(milliseconds(0));
  ASSERT_TRUE(polled && *polled);
  EXPECT_EQ(**polled, solid(4, 2, 9));
}

TEST_F(CapturerTest, TurnedMonitorsGiveTurnedPictures) {
  screen->rotation = 90;
  auto c = open();
  EXPECT_EQ(lines.info.back(), "display 0 is rotated by 90 degrees");
  auto desktop = solid(4, 2, 0);
  desktop.pixels[0] = 200;  // the top-left pixel
  script().frames.push_back(picture_frame(desktop));
  auto turned = c.next_frame(milliseconds(20));
  ASSERT_TRUE(turned && *turned);
  EXPECT_EQ((*turned)->width, 2u);
  EXPECT_EQ((*turned)->height, 4u);
  EXPECT_EQ((*turned)->pixels[1 * 4], 200);  // now the top-right pixel

  // Pointer drawing switched on now keeps the desktop unturned, so it is turned only once.
  c.set_draw_pointer(true);
  script().frames.push_back(pointer_frame(3, 1, true));
  auto drawn = c.next_frame(milliseconds(20));
  ASSERT_TRUE(drawn && *drawn);
  EXPECT_EQ((*drawn)->width, 2u);
  EXPECT_EQ((*drawn)->pixels[1 * 4], 200);
  // Desktop (3, 1) turns to (H - 1 - 1, 3) = (0, 3).
  EXPECT_EQ((*drawn)->pixels[(3 * 2 + 0) * 4], 255);
}

// What changed since the picture before: the fast path's damaged rows, the rows the pointer
// left and those it is drawn on now; unknown for a first picture, a new size or plain copies.
TEST_F(CapturerTest, ChangedRowsJoinTheDamageAndThePointerAndAreUnknownWithoutAPictureBefore) {
  screen->displays.list[0].rect = {1920, 0, 4, 8};
  auto c = open();
  auto damaged = [](CapturedFrame f, std::optional<RowSpan> rows) {
    auto d = picture_frame(std::move(f));
    d.damaged_rows = rows;
    return d;
  };
  script().frames.push_back(damaged(solid(4, 8, 1), RowSpan{2, 3}));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), std::nullopt) << "nothing came before the first picture";
  script().frames.push_back(damaged(solid(4, 8, 2), RowSpan{2, 3}));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), (RowSpan{2, 3}));
  script().frames.push_back(damaged(solid(4, 8, 3), std::nullopt));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), std::nullopt);

  // With the pointer drawn: the damage and the pointer's row 5 (a one-pixel shape)...
  c.set_draw_pointer(true);
  auto with_pointer = damaged(solid(4, 8, 4), RowSpan{1, 2});
  with_pointer.pointer = PointerPosition{true, 0, 5};
  with_pointer.shape = pointer_frame(0, 0, true).shape;
  script().frames.push_back(std::move(with_pointer));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), (RowSpan{1, 6}));
  // ...then the pointer alone moves to row 7: where it was and where it is.
  script().frames.push_back(pointer_frame(0, 7, false));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), (RowSpan{5, 8}));
  // Switched off, the next picture loses the pointer it had.
  c.set_draw_pointer(false);
  script().frames.push_back(damaged(solid(4, 8, 5), RowSpan{0, 1}));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), (RowSpan{0, 8}));
  script().frames.push_back(damaged(solid(4, 8, 6), RowSpan{0, 1}));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), (RowSpan{0, 1}));

  // A picture of another size, and plain copies, say nothing of what changed.
  script().frames.push_back(damaged(solid(4, 6, 7), RowSpan{0, 1}));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  EXPECT_EQ(c.last_changed_rows(), std::nullopt);
  auto polled = open(0, true);
  ASSERT_TRUE(polled.next_frame(milliseconds(20)));
  EXPECT_EQ(polled.last_changed_rows(), std::nullopt);
}

TEST_F(CapturerTest, LastPictureFollowsEveryPictureHandedOut) {
  auto c = open();
  EXPECT_FALSE(c.last_picture());
  script().frames.push_back(picture_frame(solid(4, 2, 3)));
  ASSERT_TRUE(c.next_frame(milliseconds(20)));
  ASSERT_TRUE(c.last_picture());
  EXPECT_EQ(*c.last_picture(), solid(4, 2, 3));
}

}  // namespace
}  // namespace zk::media
