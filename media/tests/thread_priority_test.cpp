#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zk/media/thread_priority.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::media {
namespace {

using testsupport::LogCapture;

class ScriptedCalls final : public PriorityCalls {
 public:
  bool round_robin_ok = true;
  bool nice_ok = true;
  std::vector<std::string> calls;
  Status set_round_robin(int priority) override {
    calls.push_back("round robin " + std::to_string(priority));
    if (round_robin_ok) return {};
    return fail(Error::from_text("operation not permitted"));
  }
  Status set_nice(int nice) override {
    calls.push_back("nice " + std::to_string(nice));
    if (nice_ok) return {};
    return fail(Error::from_text("permission denied"));
  }
};

class ThreadPriorityTest : public ::testing::Test {
 protected:
  // The test runs set it to keep their threads at normal priority; each case here starts unset.
  void SetUp() override { unsetenv("ZORVIK_PRIORITY"); }
  void TearDown() override { unsetenv("ZORVIK_PRIORITY"); }
  void set_variable(const std::optional<std::string>& value) {
    if (value) {
      setenv("ZORVIK_PRIORITY", value->c_str(), 1);
    } else {
      unsetenv("ZORVIK_PRIORITY");
    }
  }
};

TEST_F(ThreadPriorityTest, RealTimeFirstThenANiceValue) {
  struct Case {
    ThreadRole role;
    bool round_robin_ok, nice_ok;
    std::vector<std::string> calls;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {ThreadRole::Audio, true, true, {"round robin 10"}, "Audio: real-time round robin"},
      // Real-time scheduling allowed (as under root), capture and playback still take a nice
      // value: a busy capture thread at real-time priority starves the desktop it captures.
      {ThreadRole::Capture, true, true, {"nice -5"}, "Capture: above normal"},
      {ThreadRole::Playback, true, true, {"nice -5"}, "Playback: above normal"},
      {ThreadRole::Audio, false, true, {"round robin 10", "nice -10"}, "Audio: highest"},
      {ThreadRole::Capture, false, true, {"nice -5"}, "Capture: above normal"},
      {ThreadRole::Playback, false, false, {"nice -5"}, "Playback: unchanged (permission denied)"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ScriptedCalls calls;
    calls.round_robin_ok = c.round_robin_ok;
    calls.nice_ok = c.nice_ok;
    raise_thread_priority(c.role, calls);
    EXPECT_EQ(calls.calls, c.calls) << c.logged;
    const auto lines = log.matching("thread priority for ");
    ASSERT_EQ(lines.size(), 1u) << c.logged;
    EXPECT_NE(lines[0].find("DEBUG zk_media::priority: thread priority for " + c.logged),
              std::string::npos)
        << lines[0];
  }
}

TEST_F(ThreadPriorityTest, NormalInAnyCaseSwitchesItOff) {
  struct Case {
    std::optional<std::string> value;
    bool raises;
  };
  const std::vector<Case> cases = {
      {"normal", false}, {"NORMAL", false}, {"Normal", false},
      {"normal ", true}, {" normal", true}, {"norm", true},
      {"high", true},    {"", true},        {std::nullopt, true},
  };
  for (const auto& c : cases) {
    set_variable(c.value);
    LogCapture log;
    ScriptedCalls calls;
    raise_thread_priority(ThreadRole::Capture, calls);
    EXPECT_EQ(!calls.calls.empty(), c.raises) << "\"" << c.value.value_or("(unset)") << "\"";
    EXPECT_EQ(log.matching("thread priority for").size(), c.raises ? 1u : 0u);
  }
}

// On a thread of its own, since a raised priority stays with the thread.
TEST_F(ThreadPriorityTest, OnThisSystem) {
  struct Seen {
    int policy = -1;
    int nice = 99;
    std::size_t lines = 0;
  };
  auto run = [](ThreadRole role) {
    Seen seen;
    std::thread([&] {
      LogCapture log;
      raise_thread_priority(role);
      seen.policy = sched_getscheduler(0);
      errno = 0;
      seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      seen.lines = log.matching("thread priority for").size();
    }).join();
    return seen;
  };
  const int nice_before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));

  set_variable("NORMAL");
  const Seen off = run(ThreadRole::Audio);
  EXPECT_EQ(off.policy, SCHED_OTHER);
  EXPECT_EQ(off.nice, nice_before);
  EXPECT_EQ(off.lines, 0u);

  set_variable("normal ");
  const Seen on = run(ThreadRole::Audio);
  EXPECT_EQ(on.lines, 1u);
  // Whatever this system allows, a change was tried and logged.
  EXPECT_TRUE(on.policy == SCHED_RR || on.nice <= nice_before)
      << "policy " << on.policy << ", nice " << on.nice;

  // Capture never runs real-time, even where this system would allow it (as root).
  const Seen capture = run(ThreadRole::Capture);
  EXPECT_EQ(capture.policy, SCHED_OTHER);
  EXPECT_EQ(capture.lines, 1u);
}

}  // namespace
}  // namespace zk::media
