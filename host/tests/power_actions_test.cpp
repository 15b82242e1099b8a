#include "zorvik/host/platform/power_actions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "zorvik/host/platform/memory_console.hpp"
#include "zorvik/host/platform/recording_command_runner.hpp"

namespace zorvik::platform {
namespace {

using platform_test::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(PowerActions, SecureAttentionIsLeftToTheSession) {
  EXPECT_FALSE(send_sas_here());
  EXPECT_FALSE(send_ctrl_alt_del());
}

TEST(PowerActions, ShutdownCommandsKeepTheCommentWhole) {
  struct Case {
    std::set<std::string, std::less<>> installed;
    bool restart;
    std::vector<std::string> argv;
  };
  const std::string restart_comment = "Zorvik: restart asked A; rm -rf /";
  const std::string shutdown_comment = "Zorvik: shutdown asked A; rm -rf /";
  const Case cases[] = {
      {{"shutdown", "systemctl"}, true, {"shutdown", "-r", "+0", restart_comment}},
      {{"shutdown"}, false, {"shutdown", "-P", "+0", shutdown_comment}},
      {{"systemctl"}, true, {"systemctl", "reboot", "--message=" + restart_comment}},
      {{"systemctl"}, false, {"systemctl", "poweroff", "--message=" + shutdown_comment}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    RecordingCommandRunner runner;
    runner.installed = c.installed;
    shutdown_or_restart(c.restart, "A; rm -rf /", runner);
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0], c.argv);
    EXPECT_THAT(runner.starts, IsEmpty());
    EXPECT_THAT(log.lines(),
                ElementsAre(HasSubstr(c.restart ? " WARN zorvik::platform: restarting now, asked "
                                                  "by A; rm -rf /\n"
                                                : " WARN zorvik::platform: shutting down now, "
                                                  "asked by A; rm -rf /\n")));
  }
}

TEST(PowerActions, RefusedOrMissingShutdownEndsInTheErrorLine) {
  struct Case {
    std::set<std::string, std::less<>> installed;
    int exit_code;
    std::optional<std::string> run_failure;
    std::size_t runs;
  };
  const Case cases[] = {
      {{"shutdown"}, 1, std::nullopt, 1},
      {{"shutdown"}, 0, "cannot start shutdown: Permission denied", 1},
      {{}, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    LogCapture log;
    RecordingCommandRunner runner;
    runner.installed = c.installed;
    runner.exit_code = c.exit_code;
    runner.run_failure = c.run_failure;
    shutdown_or_restart(false, "Ann", runner);
    EXPECT_EQ(runner.runs.size(), c.runs);
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr(" ERROR zorvik::platform: could not shut down "
                                                   "this computer (asked by Ann)\n")));
  }
}

TEST(PowerActions, AskerNameLosesControlCharacters) {
  LogCapture log;
  RecordingCommandRunner runner;
  runner.installed = {"shutdown"};
  shutdown_or_restart(true, "Ann\n2026-01-01T00:00:00Z  INFO forged\x1b[0m\xc2\x85!", runner);
  ASSERT_EQ(runner.runs.size(), 1u);
  EXPECT_EQ(runner.runs[0].back(),
            "Zorvik: restart asked Ann2026-01-01T00:00:00Z  INFO forged[0m!");
  EXPECT_EQ(without_control_characters("Zoë\t\x7f"), "Zoë");
}

struct TaskManagerCase {
  std::string_view what;
  uid_t euid;
  bool signed_in;
  std::optional<std::string> start_failure;
  std::size_t starts;
  bool as_user;
  std::string_view line;
};

TEST(PowerActions, TaskManagerStartsTheFirstMonitorFound) {
  const TaskManagerCase cases[] = {
      {"root with a person signed in", 0, true, std::nullopt, 1, true, ""},
      {"root at the login screen", 0, false, std::nullopt, 0, false,
       " INFO zorvik::platform: not opening Task Manager: nobody is signed in\n"},
      {"ordinary user", 1000, true, std::nullopt, 1, false, ""},
      {"ordinary user, start fails", 1000, true,
       "cannot start xfce4-taskmanager: Permission denied", 1, false,
       " WARN zorvik::platform: cannot open Task Manager: cannot start xfce4-taskmanager: "
       "Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    MemoryConsole console;
    console.euid = c.euid;
    console.accounts[1000] = UserAccount{"ann", 1000, 1000, "/home/ann", "/bin/bash", {1000, 27}};
    console.seat.active = ConsoleSession{"2", 1000, c.signed_in ? "user" : "greeter", ":0"};
    RecordingCommandRunner runner;
    runner.installed = {"lxtask", "xfce4-taskmanager"};
    runner.start_failure = c.start_failure;
    open_task_manager(console, runner);

    ASSERT_EQ(runner.starts.size(), c.starts);
    if (c.starts > 0) {
      EXPECT_THAT(runner.starts[0].argv, ElementsAre("xfce4-taskmanager"))
          << "the earlier of the installed monitors in the list";
      EXPECT_EQ(runner.starts[0].credentials.has_value(), c.as_user);
    }
    if (c.line.empty()) {
      EXPECT_THAT(log.lines(), IsEmpty());
    } else {
      EXPECT_THAT(log.lines(), ElementsAre(HasSubstr(std::string(c.line))));
    }
  }
}

TEST(PowerActions, TaskManagerWithoutAnyMonitorSaysWhatItLookedFor) {
  LogCapture log;
  MemoryConsole console;
  RecordingCommandRunner runner;
  const std::string_view monitors[] = {"gnome-system-monitor", "lxtask"};
  open_task_manager(console, runner, monitors);
  EXPECT_THAT(runner.starts, IsEmpty());
  EXPECT_THAT(log.lines(),
              ElementsAre(HasSubstr(" WARN zorvik::platform: cannot open Task Manager: no system "
                                    "monitor is installed (looked for gnome-system-monitor, "
                                    "lxtask)\n")));
}

}  // namespace
}  // namespace zorvik::platform
