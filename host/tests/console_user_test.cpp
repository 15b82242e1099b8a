#include "zorvik/host/platform/console_user.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform_test_files.hpp"
#include "zorvik/host/platform/memory_console.hpp"
#include "zorvik/host/platform/recording_command_runner.hpp"

namespace zorvik::platform {
namespace {

using platform_test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

MemoryConsole console_with(std::optional<std::string> session_class, bool session_manager = true) {
  MemoryConsole console;
  console.seat.session_manager = session_manager;
  if (session_class) console.seat.active = ConsoleSession{"c2", 1000, *session_class, ":0"};
  console.accounts[1000] = UserAccount{"ann", 1000, 1000, "/home/ann", "/bin/bash", {1000, 27}};
  console.accounts[120] = UserAccount{"Debian-gdm", 120, 120, "/var/lib/gdm3", "", {120}};
  return console;
}

TEST(ConsoleUser, SignedInWhenAPersonIsSignedInAtTheSeat) {
  struct Case {
    std::string_view what;
    uid_t euid;
    bool session_manager;
    std::optional<std::string> session_class;
    bool user_on_seat;
    bool signed_in;
  };
  const Case cases[] = {
      {"a host that is not root runs in a person's session", 1000, false, std::nullopt, false,
       true},
      {"a host that is not root, even with only a login screen", 1000, true, "greeter", false,
       true},
      {"root, a person's session in front", 0, true, "user", true, true},
      {"root, only the login screen", 0, true, "greeter", false, false},
      {"root, the screen locked by the person's lock screen", 0, true, "lock-screen", true, true},
      {"root, the login screen over a locked session", 0, true, "greeter", true, true},
      {"root, no active session at the seat", 0, true, std::nullopt, false, false},
      {"root, no session manager to ask", 0, false, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    auto console = console_with(c.session_class, c.session_manager);
    console.euid = c.euid;
    console.seat.user_on_seat = c.user_on_seat;
    EXPECT_EQ(console_user_signed_in(console), c.signed_in) << c.what;
  }
}

TEST(ConsoleUser, LoginScreenSwitchReadsARootOwnedFileAfresh) {
  TempDir dir;
  const uid_t me = ::geteuid();
  struct Case {
    std::string_view what;
    std::optional<std::string> text;
    mode_t mode;
    bool on;
  };
  const Case cases[] = {
      {"\"1\"", "1", 0644, true},
      {"\"1\" and a line break", "1\n", 0644, true},
      {"\"2\"", "2", 0644, false},
      {"\"0\"", "0", 0644, false},
      {"empty", "", 0644, false},
      {"\"11\"", "11", 0644, false},
      {"\" 1\"", " 1", 0644, false},
      {"\"1\" but writable by others", "1", 0666, false},
      {"\"1\" but writable by the group", "1", 0664, false},
      {"missing", std::nullopt, 0644, false},
  };
  for (const auto& c : cases) {
    MemoryConsole console;
    console.switch_file = {dir.path() / "LoginScreen", me};
    std::filesystem::remove(console.switch_file.path);
    if (c.text) dir.write("LoginScreen", *c.text, c.mode);
    EXPECT_EQ(login_screen_enabled(console), c.on) << c.what;
  }

  MemoryConsole console;
  console.switch_file = {dir.path() / "LoginScreen", me};
  dir.write("LoginScreen", "1");
  EXPECT_TRUE(login_screen_enabled(console));
  dir.write("LoginScreen", "0");
  EXPECT_FALSE(login_screen_enabled(console)) << "a change counts at the next check";

  dir.write("LoginScreen", "1");
  console.switch_file.owner = me + 1;
  EXPECT_FALSE(login_screen_enabled(console)) << "owned by someone else";

  dir.write("target", "1");
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / "link");
  EXPECT_FALSE(login_screen_switch_on({dir.path() / "link", me}));
  std::filesystem::create_directory(dir.path() / "folder");
  EXPECT_FALSE(login_screen_switch_on({dir.path() / "folder", me}));
}

TEST(ConsoleUser, SystemSwitchLivesInTheMachineDataFolder) {
  TempDir dir;
  ::setenv("ZORVIK_MACHINE_DATA_DIR", dir.path().c_str(), 1);
  const SwitchFile file = system_console().login_screen_file();
  EXPECT_EQ(file.path, dir.path() / "LoginScreen");
  EXPECT_EQ(file.owner, 0u);
  if (::geteuid() == 0) {
    dir.write("LoginScreen", "1\n");
    EXPECT_TRUE(login_screen_enabled());
  }
  ::unsetenv("ZORVIK_MACHINE_DATA_DIR");
}

TEST(ConsoleUser, ProfileFolderOfThePersonOnly) {
  EXPECT_EQ(console_user_profile_dir(console_with("user")), std::filesystem::path("/home/ann"));
  EXPECT_EQ(console_user_profile_dir(console_with("greeter")), std::nullopt);
  EXPECT_EQ(console_user_profile_dir(console_with(std::nullopt)), std::nullopt);
  EXPECT_EQ(console_user_profile_dir(console_with(std::nullopt, false)), std::nullopt);

  auto no_home = console_with("user");
  no_home.accounts[1000].home.clear();
  EXPECT_EQ(console_user_profile_dir(no_home), std::nullopt);
  auto unknown = console_with("user");
  unknown.accounts.clear();
  EXPECT_EQ(console_user_profile_dir(unknown), std::nullopt);
}

TEST(ConsoleUser, EnvironmentIsThePersonsOwn) {
  auto console = console_with("user");
  const ConsoleSession session{"c2", 1000, "user", ":1"};
  auto env = console_user_environment(console.accounts[1000], session, console);
  EXPECT_THAT(env, Contains("HOME=/home/ann"));
  EXPECT_THAT(env, Contains("USER=ann"));
  EXPECT_THAT(env, Contains("LOGNAME=ann"));
  EXPECT_THAT(env, Contains("SHELL=/bin/bash"));
  EXPECT_THAT(env, Contains("DISPLAY=:1"));
  EXPECT_THAT(env, Not(Contains(::testing::StartsWith("XDG_RUNTIME_DIR="))));
  EXPECT_THAT(env, Not(Contains(::testing::StartsWith("XAUTHORITY="))));

  console.existing = {"/run/user/1000", "/run/user/1000/bus", "/home/ann/.Xauthority"};
  env = console_user_environment(console.accounts[1000], session, console);
  EXPECT_THAT(env, Contains("XDG_RUNTIME_DIR=/run/user/1000"));
  EXPECT_THAT(env, Contains("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus"));
  EXPECT_THAT(env, Contains("XAUTHORITY=/home/ann/.Xauthority"));

  console.existing.insert("/run/user/1000/gdm/Xauthority");
  env = console_user_environment(console.accounts[1000], session, console);
  EXPECT_THAT(env, Contains("XAUTHORITY=/run/user/1000/gdm/Xauthority"));
  EXPECT_THAT(env, Not(Contains("XAUTHORITY=/home/ann/.Xauthority")));
}

TEST(ConsoleUser, StartsAsThePersonOnlyWhenRoot) {
  struct Case {
    std::string_view what;
    uid_t euid;
    std::optional<std::string> session_class;
    std::optional<std::string> start_failure;
    bool started;
    std::size_t attempts;
  };
  const Case cases[] = {
      {"root, person signed in", 0, "user", std::nullopt, true, 1},
      {"ordinary user", 1000, "user", std::nullopt, false, 0},
      {"root at the login screen", 0, "greeter", std::nullopt, false, 0},
      {"root, nobody at the seat", 0, std::nullopt, std::nullopt, false, 0},
      {"root, the start fails", 0, "user", "cannot start x: cannot set the user id", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto console = console_with(c.session_class);
    console.euid = c.euid;
    RecordingCommandRunner runner;
    runner.start_failure = c.start_failure;
    EXPECT_EQ(run_as_console_user({"xterm", "-e", "a b"}, console, runner), c.started);
    ASSERT_EQ(runner.starts.size(), c.attempts);
    if (c.attempts == 0) continue;
    const LaunchSpec& spec = runner.starts[0];
    EXPECT_THAT(spec.argv, ElementsAre("xterm", "-e", "a b"));
    ASSERT_TRUE(spec.credentials);
    EXPECT_EQ(spec.credentials->uid, 1000u);
    EXPECT_EQ(spec.credentials->gid, 1000u);
    EXPECT_THAT(spec.credentials->groups, ElementsAre(1000u, 27u));
    ASSERT_TRUE(spec.environment);
    EXPECT_THAT(*spec.environment, Contains("DISPLAY=:0"));
    EXPECT_EQ(spec.working_dir, "/home/ann");
  }
  EXPECT_FALSE(run_as_console_user({}, console_with("user")));
}

// The whole road with real processes: root starts a program as "nobody".
TEST(ConsoleUser, RootStartsAProgramAsTheConsolePerson) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "this computer has no user \"nobody\"";
  const uid_t uid = nobody->pw_uid;

  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  // A descriptor of ours that must not reach the program.
  const int opened = ::open("/etc/hostname", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int secret = ::fcntl(opened, F_DUPFD, 200);
  ::close(opened);
  ASSERT_GE(secret, 200);

  MemoryConsole console;
  console.euid = 0;
  console.seat.active = ConsoleSession{"c2", uid, "user", ":7"};
  console.accounts = {{uid, *system_console().account(uid)}};
  const auto out = dir.path() / "id.txt";
  const std::string script =
      "printf '%s %s %s %s %s\\n' \"$(id -u)\" \"$(id -g)\" \"$DISPLAY\" "
      "\"$HOME\" \"$([ -e /proc/self/fd/" +
      std::to_string(secret) + " ] && echo leaked || echo closed)\" > " + out.string();
  EXPECT_TRUE(run_as_console_user({"sh", "-c", script}, console));
  ::close(secret);

  const auto line = platform_test::wait_for_line(out);
  ASSERT_TRUE(line) << "the program wrote nothing";
  EXPECT_EQ(*line, fmt::format("{} {} :7 {} closed\n", uid, nobody->pw_gid, nobody->pw_dir));
}

TEST(ConsoleUser, SystemBackendAnswersWithoutFailing) {
  const auto& console = system_console();
  const SeatState seat = console.console_seat();
  if (!seat.session_manager) {
    EXPECT_TRUE(console_user_signed_in());
  }
  auto me = console.account(::getuid());
  ASSERT_TRUE(me);
  EXPECT_EQ(me->uid, ::getuid());
  EXPECT_THAT(me->groups, Contains(me->gid));
  EXPECT_FALSE(console.account(4'000'000'000u));
}

}  // namespace
}  // namespace zorvik::platform
