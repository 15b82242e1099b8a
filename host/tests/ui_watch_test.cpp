#include "zorvik/host/diag/ui_watch.hpp"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "log_capture.hpp"

namespace zorvik::diag {
namespace {

using platform_test::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ManualClock final : public UiClock {
 public:
  std::uint64_t now_ms() const override { return now.load(); }
  std::atomic<std::uint64_t> now{0};
};

// A record on a driven clock; the test stamps it the way a window's frame does.
struct Fixture {
  ManualClock clock;
  UiWatchList list{clock};
  LogCapture log;
  std::shared_ptr<UiWatch> watch;

  Fixture() {
    clock.now = 10'000;
    watch = list.add("session window 1 (22A 44B 32X 60Z)");
  }
  // A pass begins after the last one ended.
  void begin_pass(std::string_view stage = "start") {
    advance(1);
    watch->pass_start_ms = clock.now.load();
    note_ui_step(*watch, stage);
  }
  void end_pass() { note_ui_frame(*watch); }
  void advance(std::uint64_t ms) { clock.now += ms; }
  void check() { list.check(); }
};

TEST(UiWatchdog, RegistrationStartsQuiet) {
  Fixture f;
  EXPECT_EQ(f.watch->pass_start_ms, 10'000u);
  EXPECT_EQ(f.watch->pass_end_ms, 10'000u);
  EXPECT_EQ(f.watch->passes, 0u);
  EXPECT_EQ(f.watch->stage(), "idle");
  EXPECT_EQ(f.watch->reported_ms, 0u);
}

TEST(UiWatchdog, LimitsAreStrict) {
  struct Case {
    bool running;
    std::uint64_t waited;
    bool reported;
  };
  const Case cases[] = {
      {true, 2000, false},  {true, 2001, true},  {true, 0, false},
      {false, 4000, false}, {false, 4001, true}, {false, 2001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.running ? "busy " : "idle ") << c.waited);
    Fixture f;
    f.advance(5);
    if (c.running) {
      f.begin_pass("screen");
    } else {
      f.begin_pass();
      f.end_pass();
    }
    f.advance(c.waited);
    f.check();
    EXPECT_EQ(f.log.lines().size(), c.reported ? 1u : 0u);
    EXPECT_EQ(f.watch->reported_ms != 0, c.reported);
  }
}

TEST(UiWatchdog, BusyPassGivesOneLineThenDrawingAgain) {
  Fixture f;
  for (int i = 0; i < 3; ++i) {
    f.begin_pass();
    f.end_pass();
  }
  f.advance(100);
  f.begin_pass("start");
  note_ui_step(*f.watch, "screen");
  const std::uint64_t start = f.watch->pass_start_ms;
  for (int second = 0; second < 5; ++second) {
    f.advance(1000);
    f.check();
  }
  auto lines = f.log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr(" WARN zorvik::diag: session window 1 (22A 44B 32X 60Z): the UI "
                                  "thread has been busy for 3.0s inside one pass (stage: screen, "
                                  "pass #3)\n"));
  EXPECT_EQ(f.watch->reported_ms, start);

  f.advance(500);
  f.end_pass();
  f.advance(300);
  f.check();
  lines = f.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr(" INFO zorvik::diag: session window 1 (22A 44B 32X 60Z): drawing "
                                  "again after 5.8s\n"));
  EXPECT_EQ(f.watch->reported_ms, 0u);

  f.advance(1000);
  f.check();
  EXPECT_EQ(f.log.lines().size(), 2u);
}

TEST(UiWatchdog, HiddenWindowGivesOneLineForTheWholePause) {
  Fixture f;
  f.begin_pass();
  f.end_pass();
  for (int second = 0; second < 60; ++second) {
    f.advance(1000);
    f.check();
  }
  auto lines = f.log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0],
              HasSubstr(" INFO zorvik::diag: session window 1 (22A 44B 32X 60Z): not drawn for "
                        "5.0s (last pass #1). The window system is not asking for frames, which is "
                        "normal while the window is hidden (other workspace, minimised, behind a "
                        "full-screen window).\n"));

  f.begin_pass();
  f.end_pass();
  f.check();
  lines = f.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("drawing again after 60.0s\n"));
}

// The stall ends at the next check; the pause after it is an episode of its own.
TEST(UiWatchdog, StallThenPauseAreTwoEpisodes) {
  Fixture f;
  f.begin_pass("events");
  f.advance(3000);
  f.check();
  f.end_pass();
  for (int second = 0; second < 10; ++second) {
    f.advance(1000);
    f.check();
  }
  f.begin_pass();
  f.end_pass();
  f.check();

  const auto lines = f.log.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(lines[0], HasSubstr("busy for 3.0s inside one pass (stage: events, pass #0)"));
  EXPECT_THAT(lines[1], HasSubstr("drawing again after 4.0s"));
  EXPECT_THAT(lines[2], HasSubstr("not drawn for 5.0s (last pass #1)"));
  EXPECT_THAT(lines[3], HasSubstr("drawing again after 10.0s"));
}

TEST(UiWatchdog, EpisodeAtTheEpochIsStillReported) {
  ManualClock clock;
  UiWatchList list{clock};
  LogCapture log;
  auto watch = list.add("w");
  clock.now = 4001;
  list.check();
  EXPECT_EQ(watch->reported_ms, 1u);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(UiWatchdog, ClosedWindowLeavesTheListSilently) {
  Fixture f;
  f.begin_pass();
  f.advance(2500);
  f.check();
  ASSERT_EQ(f.log.lines().size(), 1u);

  f.watch.reset();
  EXPECT_EQ(f.list.size(), 1u);
  f.advance(1000);
  f.check();
  EXPECT_EQ(f.list.size(), 0u);
  EXPECT_EQ(f.log.lines().size(), 1u);
}

TEST(UiWatchdog, ClockBeforeThePassCountsAsNoTime) {
  Fixture f;
  f.advance(10);
  f.begin_pass();
  f.clock.now = 0;
  f.check();
  EXPECT_THAT(f.log.lines(), IsEmpty());
}

std::size_t threads_named(std::string_view name) {
  std::size_t count = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (dirent* entry = ::readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string text;
    if (std::getline(comm, text) && text == name) ++count;
  }
  ::closedir(dir);
  return count;
}

TEST(UiWatchdog, FirstRegistrationStartsOneThread) {
  if (!ui_watchdog_started()) {
    EXPECT_EQ(threads_named("zorvik-watchdog"), 0u);
  }
  auto first = watch_ui_thread("session window 1 (a)");
  auto second = watch_ui_thread("session window 2 (b)");
  EXPECT_TRUE(ui_watchdog_started());
  // The thread names itself as it starts.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       threads_named("zorvik-watchdog") == 0 && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(threads_named("zorvik-watchdog"), 1u);

  const std::uint64_t before = first->passes;
  EXPECT_GE(note_ui_frame(*first), first->pass_start_ms.load());
  EXPECT_EQ(first->passes, before + 1);
}

}  // namespace
}  // namespace zorvik::diag
