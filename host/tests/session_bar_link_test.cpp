// The host's side of the session bar: when a bar counts as alive or starting, which start the
// link makes, and how the launcher starts the program, all on a clock the test drives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/scoped_env.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/bar/session_bar_link.hpp"
#include "zorvik/host/platform/memory_console.hpp"
#include "zorvik/host/platform/recording_command_runner.hpp"

namespace zorvik::host::bar {
namespace {

using namespace std::chrono_literals;
using zk::testsupport::LogCapture;
using zk::testsupport::ScopedEnv;

struct Harness {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::vector<std::uint16_t> launches;
  std::unique_ptr<SessionBarLink> link;

  explicit Harness(std::optional<std::uint16_t> port = 47001) {
    link = std::make_unique<SessionBarLink>(port, clock,
                                            [this](std::uint16_t p) { launches.push_back(p); });
  }
};

// One step of a story: advance the clock, then act, then count the launches so far.
struct Step {
  Duration advance;
  enum class Act { Ensure, Touch, Forget } act;
  std::size_t launches;
  bool alive;
};

TEST(SessionBarLink, StartsABarOnlyWhenNoneIsAliveOrStarting) {
  using A = Step::Act;
  const std::vector<std::pair<std::string, std::vector<Step>>> stories = {
      {"two sessions within 15 s start one bar",
       {{0s, A::Ensure, 1, false}, {14s, A::Ensure, 1, false}}},
      {"a third session 15 s after a start that never called starts another",
       {{0s, A::Ensure, 1, false}, {15s, A::Ensure, 2, false}}},
      {"a polling bar is alive and blocks a start long after its own",
       {{0s, A::Ensure, 1, false},
        {1s, A::Touch, 1, true},
        {0s, A::Ensure, 1, true},
        {2999ms, A::Ensure, 1, true}}},
      {"3 s after its last poll a bar is no longer alive",
       {{0s, A::Ensure, 1, false},
        {1s, A::Touch, 1, true},
        {3s, A::Touch, 1, true},
        {3s, A::Ensure, 1, false},
        {12s, A::Ensure, 2, false}}},
      {"bar-bye clears both instants: the next start goes at once",
       {{0s, A::Ensure, 1, false},
        {1s, A::Touch, 1, true},
        {0s, A::Forget, 1, false},
        {0s, A::Ensure, 2, false}}},
      {"a poll already on its way when the bar said goodbye does not revive it",
       {{0s, A::Ensure, 1, false},
        {1s, A::Touch, 1, true},
        {0s, A::Forget, 1, false},
        {1s, A::Touch, 1, false},
        {0s, A::Ensure, 2, false},
        {2s, A::Touch, 2, true}}},
  };
  for (const auto& [name, steps] : stories) {
    SCOPED_TRACE(name);
    Harness h;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      h.clock->advance(s.advance);
      switch (s.act) {
        case A::Ensure:
          h.link->ensure_session_bar();
          break;
        case A::Touch:
          h.link->touch();
          break;
        case A::Forget:
          h.link->forget();
          break;
      }
      EXPECT_EQ(h.launches.size(), s.launches) << "step " << i;
      EXPECT_EQ(h.link->is_alive(), s.alive) << "step " << i;
    }
  }
}

TEST(SessionBarLink, NoPortOrTheSwitchStartsNothingAndTheSwitchWarnsOnce) {
  {
    LogCapture log;
    Harness h(std::nullopt);
    h.link->ensure_session_bar();
    EXPECT_TRUE(h.launches.empty());
    EXPECT_FALSE(h.link->is_alive());
    EXPECT_TRUE(log.lines().empty());
  }
  ScopedEnv off(kNoBarVariable, "");
  LogCapture log;
  Harness h;
  h.link->ensure_session_bar();
  h.clock->advance(20s);
  h.link->ensure_session_bar();
  EXPECT_TRUE(h.launches.empty());
  const auto warned = log.matching("ZORVIK_NO_SESSION_BAR is set");
  ASSERT_EQ(warned.size(), 1U);
  EXPECT_NE(warned[0].find(" WARN zorvik::host::bar: ZORVIK_NO_SESSION_BAR is set: no session bar "
                           "shows who is connected to this computer"),
            std::string::npos)
      << warned[0];
}

struct LaunchHarness {
  platform::RecordingCommandRunner runner;
  platform::MemoryConsole console;
  bool display = true;
  LaunchParts parts() {
    LaunchParts p;
    p.runner = &runner;
    p.console = &console;
    p.executable = [] { return zk::Result<std::string>(std::string("/opt/zorvik/bin/zorvik")); };
    p.has_own_display = [this] { return display; };
    return p;
  }
};

TEST(LaunchSessionBar, RunsTheOwnProgramWithTheBarArgumentsAndWaits) {
  // Unset, the arguments are the form the program's entry parses.
  EXPECT_EQ(bar_arguments(47001), (std::vector<std::string>{"--session-bar", "47001"}));
  LogCapture log;
  LaunchHarness h;
  launch_session_bar(47001, h.parts());
  ASSERT_EQ(h.runner.runs.size(), 1U);
  EXPECT_EQ(h.runner.runs[0],
            (std::vector<std::string>{"/opt/zorvik/bin/zorvik", "--session-bar", "47001"}));
  EXPECT_TRUE(h.runner.starts.empty());
  EXPECT_EQ(log.matching("session bar started (process").size(), 1U);
  EXPECT_TRUE(log.matching("WARN").empty());
}

TEST(LaunchSessionBar, FailuresEndInOneWarning) {
  struct Case {
    std::string name;
    bool display;
    std::optional<std::string> exe_error;
    std::optional<std::string> run_failure;
    bool signed_in;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"no path of the program", true, "No such file or directory", std::nullopt, true,
       "the session bar could not be started: No such file or directory"},
      {"the start fails", true, std::nullopt, "cannot start zorvik: it is not installed", true,
       "the session bar could not be started: cannot start zorvik: it is not installed"},
      {"a system service with nobody at the console", false, std::nullopt, std::nullopt, false,
       "the session bar could not be started: nobody is signed in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    LaunchHarness h;
    h.display = c.display;
    h.runner.run_failure = c.run_failure;
    h.console.euid = 0;
    if (c.signed_in) {
      h.console.seat.active = platform::ConsoleSession{"2", 1000, "user", ":0"};
      h.console.accounts[1000] = platform::UserAccount{"ann", 1000, 1000, "/home/ann", "", {}};
    }
    auto parts = h.parts();
    if (c.exe_error) {
      parts.executable = [&] {
        return zk::Result<std::string>(zk::fail(zk::Error::from_text(*c.exe_error)));
      };
    }
    launch_session_bar(47001, parts);
    const auto warnings = log.matching(" WARN ");
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].find("zorvik::host::bar: " + c.warning), std::string::npos)
        << warnings[0];
  }
}

TEST(LaunchSessionBar, ASystemServiceStartsTheBarAsThePersonAtTheConsole) {
  LogCapture log;
  LaunchHarness h;
  h.display = false;
  h.console.euid = 0;
  h.console.seat.active = platform::ConsoleSession{"2", 1000, "user", ":0"};
  h.console.accounts[1000] = platform::UserAccount{"ann", 1000, 1000, "/home/ann", "", {27}};
  launch_session_bar(47001, h.parts());
  EXPECT_TRUE(h.runner.runs.empty());
  ASSERT_EQ(h.runner.starts.size(), 1U);
  const auto& spec = h.runner.starts[0];
  EXPECT_EQ(spec.argv,
            (std::vector<std::string>{"/opt/zorvik/bin/zorvik", "--session-bar", "47001"}));
  ASSERT_TRUE(spec.credentials);
  EXPECT_EQ(spec.credentials->uid, 1000U);
  EXPECT_EQ(log.matching("session bar started for the person signed in").size(), 1U);
}

// The real runner: the bar's streams are the null device, and the launcher waits for its end.
TEST(LaunchSessionBar, TheSystemRunnerPutsTheStreamsOnTheNullDeviceAndWaits) {
  auto& runner = platform::system_command_runner();
  pid_t seen = 0;
  const auto began = std::chrono::steady_clock::now();
  zk::testsupport::TempDir dir;
  const auto report = dir.path() / "streams";
  auto ran = runner.run_quiet(
      {"/bin/sh", "-c",
       "sleep 0.3; s=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink "
       "/proc/$$/fd/2)\"; echo \"$s\" > \"$0\"",
       report.string()},
      [&](pid_t pid) { seen = pid; });
  ASSERT_TRUE(ran) << ran.error().chained_text();
  EXPECT_EQ(*ran, 0);
  std::ifstream in(report);
  std::string streams((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(streams, "/dev/null /dev/null /dev/null\n");
  EXPECT_GT(seen, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  // How it ended, as a shell says it.
  EXPECT_EQ(runner.run_quiet({"/bin/sh", "-c", "exit 3"}, {}).value_or(-2), 3);
  EXPECT_EQ(runner.run_quiet({"/bin/sh", "-c", "kill -TERM $$"}, {}).value_or(-2), 128 + SIGTERM);
  auto missing = runner.run_quiet({"/nonexistent/zorvik", "--session-bar", "1"}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chained_text(),
            "cannot start /nonexistent/zorvik: it is not installed");
}

}  // namespace
}  // namespace zorvik::host::bar
