#include "zk/client/macros/macro_playback.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace zk::client::macros {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::Key;

struct Press {
  Key key;
  bool down;
  bool operator==(const Press&) const = default;
};
using Presses = std::vector<Press>;
using Waits = std::vector<Clock::duration>;

// One macro run on a clock the test moves: the test thread runs the runtime and moves the clock
// to each wait's end, so the gaps are read exactly.
struct DrivenRun {
  DrivenRun() {
    auto [tx, rx] = base::make_queue<proto::ControllerToHost>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }

  void start(std::string_view text) {
    asio::co_spawn(ctx,
                   macro_playback(parse_macro(text).steps, sender, clock, gate, gate->ticket()),
                   [this](const std::exception_ptr&) { done = true; });
  }

  // Runs what is ready and takes the messages it queued.
  void settle() {
    ctx.restart();
    ctx.poll();
    while (auto message = receiver.try_pop()) {
      const auto& key = std::get<proto::to_host::KeyEvent>(*message);
      presses.push_back({key.key, key.down});
    }
  }

  // Moves the clock to the end of the next wait; false when nothing waits.
  bool step() {
    settle();
    const Waits pending = clock->waits();
    if (pending.empty()) return false;
    const auto next = *std::min_element(pending.begin(), pending.end());
    waits.push_back(next);
    clock->advance(next);
    settle();
    return true;
  }

  void finish() {
    for (int i = 0; i < 100000 && step(); ++i) {
    }
  }

  Clock::duration elapsed() const {
    Clock::duration total{};
    for (auto w : waits)
      total += w;
    return total;
  }

  asio::io_context ctx;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<MacroGate> gate = std::make_shared<MacroGate>();
  base::Sender<proto::ControllerToHost> sender;
  base::Receiver<proto::ControllerToHost> receiver;
  Presses presses;
  Waits waits;
  bool done = false;
};

Presses tap(Key key) {
  return {{key, true}, {key, false}};
}

TEST(MacroPlayback, KeysAndGapsComeInOrder) {
  struct Case {
    std::string text;
    Presses presses;
    Waits waits;
  };
  const Case cases[] = {
      {"|||CTRL+SHIFT+ESC|||",
       {{Key::Control, true},
        {Key::Shift, true},
        {Key::Escape, true},
        {Key::Escape, false},
        {Key::Shift, false},
        {Key::Control, false}},
       {12ms, 16ms}},
      // A modifier alone is let go at once.
      {"|||CTRL|||", {{Key::Control, true}, {Key::Control, false}}, {16ms}},
      {"|||WIN|||", tap(Key::Meta), {12ms, 16ms}},
      {"A|||DELAY=0.25|||b",
       {{Key::Shift, true},
        {Key::A, true},
        {Key::A, false},
        {Key::Shift, false},
        {Key::B, true},
        {Key::B, false}},
       {12ms, 16ms, 250ms, 12ms, 16ms}},
      {"|||BOGUS|||", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DrivenRun run;
    run.start(c.text);
    run.finish();
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.presses, c.presses);
    EXPECT_EQ(run.waits, c.waits);
  }
}

TEST(MacroPlayback, HelloTakes140Milliseconds) {
  DrivenRun run;
  run.start("hello");
  run.finish();
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.elapsed(), 140ms);
  Presses expected;
  for (Key k : {Key::H, Key::E, Key::L, Key::L, Key::O})
    for (Press p : tap(k))
      expected.push_back(p);
  EXPECT_EQ(run.presses, expected);
}

TEST(MacroPlayback, AClosedQueueEndsTheRun) {
  DrivenRun run;
  run.start("|||SHIFT+A|||bcdef|||DELAY=3600|||xyz");
  run.step();  // Shift and A went down and up; the gap runs
  ASSERT_EQ(run.presses.size(), 4u);
  run.receiver.close();
  run.finish();
  EXPECT_TRUE(run.done);
  // No hour-long wait is waited out for a session that has ended.
  EXPECT_LT(run.elapsed(), 1s);
}

TEST(MacroPlayback, TheGateStopsRunsAndLeavesNoKeyDown) {
  struct Case {
    const char* what;
    std::string text;
    // Clock steps taken before the gate closes, and whether it opens again.
    int steps_before;
    bool reopen;
    Presses presses;
  };
  const Case cases[] = {
      {"view only during a wait", "|||DELAY=5|||abc", 0, false, {}},
      {"view only and back during a wait", "|||DELAY=5|||abc", 0, true, {}},
      {"closed while a key is held",
       "|||CTRL+A|||bc",
       0,
       false,
       {{Key::Control, true}, {Key::A, true}, {Key::A, false}, {Key::Control, false}}},
      {"closed between keys", "abc", 1, false, tap(Key::A)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrivenRun run;
    run.start(c.text);
    for (int i = 0; i < c.steps_before; ++i)
      run.step();
    run.settle();
    run.gate->set(false);
    if (c.reopen) run.gate->set(true);
    run.finish();
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.presses, c.presses);
  }

  // A run started while the gate is shut types nothing; one started after it opened does.
  DrivenRun shut;
  shut.gate->set(false);
  shut.start("abc");
  shut.finish();
  EXPECT_EQ(shut.presses, Presses{});
  shut.gate->set(true);
  shut.start("a");
  shut.finish();
  EXPECT_EQ(shut.presses, tap(Key::A));

  // Stopping the runs leaves the gate open for the next one.
  DrivenRun stopped;
  stopped.start("|||DELAY=1|||a");
  stopped.settle();
  stopped.gate->stop_runs();
  EXPECT_TRUE(stopped.gate->is_open());
  stopped.finish();
  EXPECT_EQ(stopped.presses, Presses{});
}

TEST(MacroPlayback, SpawnAnswersProblemsAtOnceAndPlaysWhatParsed) {
  DrivenRun run;
  const std::vector<std::string> problems =
      spawn_macro(run.ctx.get_executor(), run.sender, "x|||BOGUS|||y", run.clock, run.gate);
  EXPECT_EQ(problems, std::vector<std::string>{"Unknown key command: BOGUS"});
  EXPECT_TRUE(run.presses.empty());
  run.finish();
  Presses expected = tap(Key::X);
  for (Press p : tap(Key::Y))
    expected.push_back(p);
  EXPECT_EQ(run.presses, expected);

  // Two runs at once interleave on the queue.
  DrivenRun two;
  spawn_macro(two.ctx.get_executor(), two.sender, "ab", two.clock, two.gate);
  spawn_macro(two.ctx.get_executor(), two.sender, "xy", two.clock, two.gate);
  two.finish();
  EXPECT_EQ(two.presses.size(), 8u);
  EXPECT_EQ(two.elapsed(), 56ms);
}

}  // namespace
}  // namespace zk::client::macros
