#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "zk/media/input_thread.hpp"
#include "zk/media/memory_input.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::media {
namespace {

using proto::Key;
using proto::MouseButton;
using std::chrono::milliseconds;
using testsupport::LogCapture;
using Log = std::vector<std::string>;

constexpr Rect kStart{0, 0, 1920, 1080};
const KeyRepeatSettings kRepeat{.timing = {milliseconds(500), milliseconds(100)},
                                .system_repeats = false};

// One step of what happens around the input thread while it waits.
struct Step {
  std::optional<InputEvent> event;  // sent
  milliseconds pause{0};            // time passes
};
Step send(InputEvent e) {
  return Step{std::move(e), milliseconds(0)};
}
Step pause(int ms) {
  return Step{std::nullopt, milliseconds(ms)};
}
InputEvent key(Key k, bool down) {
  return input::Key{k, down};
}
InputEvent button(MouseButton b, bool down) {
  return input::Button{b, down};
}

// A clock that moves only while the input thread waits: each wait plays the next step of the
// script, and a pause ends early at the thread's deadline, exactly as a real wait would. When
// the script is done the last sender goes.
class ScriptedClock final : public InputClock {
 public:
  ScriptedClock(std::vector<Step> steps, InputSender sender, std::future<Status>& reply)
      : steps_(steps.begin(), steps.end()), sender_(std::move(sender)), reply_(reply) {}

  time_point now() override { return now_; }

  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable&,
            std::optional<time_point> deadline) override {
    // The reply comes before any event is read.
    EXPECT_EQ(reply_.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    lock.unlock();
    play(deadline);
    lock.lock();
  }

  static time_point origin() { return time_point(std::chrono::hours(1)); }

 private:
  void play(std::optional<time_point> deadline) {
    if (pausing_ == milliseconds(0)) {
      if (steps_.empty()) {
        sender_.reset();
        return;
      }
      Step step = std::move(steps_.front());
      steps_.pop_front();
      if (step.event) {
        sender_->send(std::move(*step.event));
        return;
      }
      pausing_ = step.pause;
    }
    const time_point target = now_ + pausing_;
    if (deadline && *deadline < target) {
      pausing_ = std::chrono::duration_cast<milliseconds>(target - *deadline);
      now_ = *deadline;
    } else {
      pausing_ = milliseconds(0);
      now_ = target;
    }
  }

  std::deque<Step> steps_;
  std::optional<InputSender> sender_;
  std::future<Status>& reply_;
  time_point now_ = origin();
  milliseconds pausing_{0};
};

// Logs each desktop check into the back end's log, with its time.
class StampedDesktops final : public DesktopApi {
 public:
  StampedDesktops(std::shared_ptr<Log> log, InputClock& clock) : log_(std::move(log)), c_(clock) {}
  std::optional<DesktopHandle> open_input_desktop() override {
    const auto ms = std::chrono::duration_cast<milliseconds>(c_.now() - ScriptedClock::origin());
    log_->push_back(fmt::format("@{} follow", ms.count()));
    return DesktopHandle{1};
  }
  std::optional<std::string> desktop_name(DesktopHandle) override { return "Default"; }
  Status attach_thread(DesktopHandle) override { return {}; }
  void close(DesktopHandle) override {}

 private:
  std::shared_ptr<Log> log_;
  InputClock& c_;
};

struct ScriptRun {
  Log log;
  Status reply;
};

ScriptRun run_script(std::vector<Step> steps, KeyRepeatSettings repeat = kRepeat,
                     std::set<std::string> failing = {}) {
  auto [sender, receiver] = make_input_channel();
  std::promise<Status> promise;
  std::future<Status> future = promise.get_future();
  ScriptedClock clock(std::move(steps), std::move(sender), future);
  auto log = std::make_shared<Log>();
  InputThreadOptions options;
  options.clock = &clock;
  options.desktops = std::make_unique<StampedDesktops>(log, clock);
  options.open_backend = [&]() -> Result<std::unique_ptr<InputBackend>> {
    return recording_input_backend({.log = log,
                                    .clock = &clock,
                                    .origin = ScriptedClock::origin(),
                                    .repeat = repeat,
                                    .failing = std::move(failing)});
  };
  input_thread_loop(kStart, std::move(promise), std::move(receiver), std::move(options));
  return ScriptRun{*log, future.get()};
}

const std::string kBounds = "@0 bounds Rect { x: 0, y: 0, width: 1920, height: 1080 }";

TEST(InputThread, Scripts) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"a held letter repeats after the delay at each interval until its key-up",
       {send(key(Key::A, true)), pause(730), send(key(Key::A, false)), pause(1000)},
       {kBounds, "@0 follow", "@0 key A down", "@500 key A down", "@600 key A down",
        "@700 key A down", "@730 follow", "@730 key A up"}},
      {"Shift never repeats",
       {send(key(Key::Shift, true)), pause(1000), send(key(Key::Shift, false))},
       {kBounds, "@0 follow", "@0 key Shift down", "@1000 follow", "@1000 key Shift up"}},
      {"Shift tapped meanwhile leaves A repeating",
       {send(key(Key::A, true)), pause(550), send(key(Key::Shift, true)), pause(120),
        send(key(Key::Shift, false)), pause(120), send(key(Key::A, false))},
       {kBounds, "@0 follow", "@0 key A down", "@500 key A down", "@550 follow",
        "@550 key Shift down", "@600 key A down", "@670 follow", "@670 key Shift up",
        "@700 key A down", "@790 follow", "@790 key A up"}},
      {"B replaces A's repeat after its full delay; releasing A does not stop it",
       {send(key(Key::A, true)), pause(450), send(key(Key::B, true)), pause(200),
        send(key(Key::A, false)), pause(630), send(key(Key::B, false)), pause(500)},
       {kBounds, "@0 follow", "@0 key A down", "@450 follow", "@450 key B down", "@650 follow",
        "@650 key A up", "@950 key B down", "@1050 key B down", "@1150 key B down",
        "@1250 key B down", "@1280 follow", "@1280 key B up"}},
      {"pressing the same key again restarts the delay",
       {send(key(Key::A, true)), pause(450), send(key(Key::A, true)), pause(550),
        send(key(Key::A, false))},
       {kBounds, "@0 follow", "@0 key A down", "@450 follow", "@450 key A down", "@950 key A down",
        "@1000 follow", "@1000 key A up"}},
      {"ReleaseAll lets go of keys, then of each button press oldest first; a second one "
       "releases nothing",
       {send(button(MouseButton::Right, true)), send(button(MouseButton::Left, true)),
        send(button(MouseButton::Right, true)), send(key(Key::Shift, true)),
        send(key(Key::A, true)), pause(200), send(input::ReleaseAll{}), pause(1000),
        send(input::ReleaseAll{})},
       {kBounds, "@0 follow", "@0 button Right down", "@0 button Left down", "@0 button Right down",
        "@0 key Shift down", "@0 key A down", "@200 follow", "@200 key A up", "@200 key Shift up",
        "@200 button Right up", "@200 button Left up", "@200 button Right up", "@1200 follow"}},
      {"a button pressed twice and released once is no longer held",
       {send(button(MouseButton::Left, true)), send(button(MouseButton::Left, true)),
        send(button(MouseButton::Left, false))},
       {kBounds, "@0 follow", "@0 button Left down", "@0 button Left down", "@0 button Left up"}},
      {"releases are injected even for what this thread never pressed",
       {send(key(Key::B, false)), send(button(MouseButton::Forward, false))},
       {kBounds, "@0 follow", "@0 key B up", "@0 button Forward up"}},
      {"the wheel goes vertical first; no notches inject nothing",
       {send(input::Scroll{2, -1}), send(input::Scroll{0, 0}), send(input::Scroll{-3, 0})},
       {kBounds, "@0 follow", "@0 scroll vertical -1", "@0 scroll horizontal 2",
        "@0 scroll horizontal -3"}},
      {"dropping every sender releases what is held",
       {send(key(Key::A, true)), send(button(MouseButton::Back, true)), pause(100)},
       {kBounds, "@0 follow", "@0 key A down", "@0 button Back down", "@100 key A up",
        "@100 button Back up"}},
      {"marking for key remappers applies to later events, releases of earlier presses too",
       {send(key(Key::A, true)), send(input::SkipKeyRemaps{true}), send(key(Key::A, false)),
        send(input::MoveRel{1, -1}), send(input::SkipKeyRemaps{false}), send(key(Key::B, true)),
        send(key(Key::B, false))},
       {kBounds, "@0 follow", "@0 key A down", "@0 key A up marked", "@0 move by 1 -1",
        "@0 key B down", "@0 key B up"}},
      {"display bounds reach the back end and leave positions alone",
       {send(input::MoveAbs{100, 200}), send(input::SetBounds{Rect{-1920, 0, 1920, 1080}}),
        send(input::MoveAbs{100, 200})},
       {kBounds, "@0 follow", "@0 move 100 200",
        "@0 bounds Rect { x: -1920, y: 0, width: 1920, height: 1080 }", "@0 move 100 200"}},
  };
  for (const auto& c : cases) {
    const ScriptRun run = run_script(c.steps);
    EXPECT_TRUE(run.reply) << c.what;
    EXPECT_EQ(run.log, c.expected) << c.what;
  }
}

TEST(InputThread, AsksTheFollowerOnTheFirstEventThenEvery100MsAtMost) {
  std::vector<Step> steps;
  Log expected = {kBounds};
  for (int t = 0; t < 250; t += 10) {
    if (t > 0) steps.push_back(pause(10));
    steps.push_back(send(input::MoveRel{1, 0}));
    if (t % 100 == 0) expected.push_back(fmt::format("@{} follow", t));
    expected.push_back(fmt::format("@{} move by 1 0", t));
  }
  EXPECT_EQ(run_script(steps).log, expected);
}

TEST(InputThread, LeavesRepeatsToASystemThatRepeatsItself) {
  const ScriptRun run = run_script({send(key(Key::A, true)), pause(2000), send(key(Key::A, false))},
                                   {.timing = kRepeat.timing, .system_repeats = true});
  EXPECT_EQ(run.log,
            (Log{kBounds, "@0 follow", "@0 key A down", "@2000 follow", "@2000 key A up"}));
}

TEST(InputThread, FailuresAreLoggedAndChangeNoBookkeeping) {
  LogCapture log;
  const ScriptRun run = run_script(
      {send(key(Key::A, true)), pause(650), send(input::Scroll{1, 1}), send(input::MoveAbs{5, 5})},
      kRepeat, {"key", "scroll vertical"});
  // The failed press is still held (so it repeats and is released at the end); the failed
  // vertical notch keeps the horizontal one back.
  EXPECT_EQ(run.log,
            (Log{kBounds, "@0 follow", "@0 key A down (fails)", "@500 key A down (fails)",
                 "@600 key A down (fails)", "@650 follow", "@650 scroll vertical 1 (fails)",
                 "@650 move 5 5", "@650 key A up (fails)"}));
  const auto failures = log.matching("input injection failed");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_NE(failures[0].find("DEBUG zk_media::input: input injection failed: key failed"),
            std::string::npos)
      << failures[0];
  EXPECT_NE(failures[1].find("input injection failed: scroll vertical failed"), std::string::npos);
  EXPECT_EQ(log.matching("input goes to Normal").size(), 1u);
  EXPECT_EQ(log.matching("TRACE zk_media::input: input: Key { key: A, down: true }").size(), 1u);
  EXPECT_EQ(log.matching("input: Scroll { dx: 1, dy: 1 }").size(), 1u);
}

TEST(InputThread, ABackEndThatCannotStartGivesOneReplyAndReadsNothing) {
  auto [sender, receiver] = make_input_channel();
  std::promise<Status> promise;
  auto future = promise.get_future();
  int made = 0;
  InputThreadOptions options;
  options.open_backend = [&]() -> Result<std::unique_ptr<InputBackend>> {
    ++made;
    return fail(Error::from_text("input init: no display here"));
  };
  sender.send(input::MoveAbs{1, 1});
  input_thread_loop(kStart, std::move(promise), std::move(receiver), std::move(options));
  EXPECT_EQ(made, 1);
  const Status reply = future.get();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().chained_text(), "input init: no display here");
  // The channel went with the loop.
  EXPECT_FALSE(sender.send(input::MoveAbs{2, 2}));
}

TEST(InputThread, RunsOnItsOwnThreadUntilTheLastSenderGoes) {
  auto [sender, receiver] = make_input_channel();
  std::promise<Status> promise;
  auto future = promise.get_future();
  auto log = std::make_shared<Log>();
  InputThreadOptions options;
  options.open_backend = [log]() -> Result<std::unique_ptr<InputBackend>> {
    RecordingInputOptions o;
    o.log = log;
    o.repeat = kRepeat;
    return recording_input_backend(std::move(o));
  };
  std::thread thread(input_thread_loop, kStart, std::move(promise), std::move(receiver),
                     std::move(options));
  ASSERT_TRUE(future.get());
  {
    InputSender second = sender;
    second.send(key(Key::Shift, true));
  }
  sender.send(button(MouseButton::Middle, true));
  sender.send(input::MoveAbs{3, 4});
  sender = make_input_channel().first;  // the last sender of the thread's channel goes
  thread.join();
  EXPECT_EQ(*log, (Log{"bounds Rect { x: 0, y: 0, width: 1920, height: 1080 }", "key Shift down",
                       "button Middle down", "move 3 4", "key Shift up", "button Middle up"}));
}

TEST(InputEventText, Forms) {
  const std::vector<std::pair<InputEvent, std::string>> cases = {
      {input::MoveAbs{-5, 7}, "MoveAbs { x: -5, y: 7 }"},
      {input::MoveRel{1, -1}, "MoveRel { dx: 1, dy: -1 }"},
      {input::Button{MouseButton::Back, false}, "Button { button: Back, down: false }"},
      {input::Scroll{2, -1}, "Scroll { dx: 2, dy: -1 }"},
      {input::Key{Key::NumpadEnter, true}, "Key { key: NumpadEnter, down: true }"},
      {input::SetBounds{Rect{0, 0, 1920, 1080}},
       "SetBounds(Rect { x: 0, y: 0, width: 1920, height: 1080 })"},
      {input::ReleaseAll{}, "ReleaseAll"},
      {input::SkipKeyRemaps{true}, "SkipKeyRemaps(true)"},
  };
  for (const auto& [event, text] : cases)
    EXPECT_EQ(debug_text(event), text);
}

TEST(KeyRepeat, FromTheKeyboardSettings) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(key_repeat_from_settings(0, 0), (KeyRepeat{milliseconds(250), milliseconds(400)}));
  EXPECT_EQ(key_repeat_from_settings(1, 31), (KeyRepeat{milliseconds(500), nanoseconds(33333333)}));
  EXPECT_EQ(key_repeat_from_settings(3, 15).delay, milliseconds(1000));
  EXPECT_EQ(key_repeat_from_settings(3, 15).interval, nanoseconds(63265306));
  EXPECT_EQ(key_repeat_from_settings(9, 99), key_repeat_from_settings(3, 31));
  EXPECT_EQ(default_key_repeat(), key_repeat_from_settings(1, 31));
}

}  // namespace
}  // namespace zk::media
