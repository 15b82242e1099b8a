#include "zorvik/host/platform/command_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform_test_files.hpp"

namespace zorvik::platform {
namespace {

using platform_test::TempDir;
using ::testing::HasSubstr;

TEST(CommandRunner, RunWaitsAndAnswersTheExitCode) {
  auto& runner = system_command_runner();
  struct Case {
    std::vector<std::string> argv;
    int code;
  };
  const Case cases[] = {
      {{"true"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      // The text reaches the program as one argument, unparsed.
      {{"sh", "-c", "[ \"$#\" = 1 ] && [ \"$1\" = 'A; rm -rf /' ]", "sh", "A; rm -rf /"}, 0},
  };
  for (const auto& c : cases) {
    auto code = runner.run(c.argv);
    ASSERT_TRUE(code) << code.error().chained_text();
    EXPECT_EQ(*code, c.code) << c.argv.back();
  }
}

TEST(CommandRunner, RunFailuresAreErrors) {
  auto& runner = system_command_runner();
  auto missing = runner.run({"zorvik-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chained_text(),
            "cannot start zorvik-no-such-program: it is not installed");

  auto killed = runner.run({"sh", "-c", "kill -9 $$"});
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().chained_text(), "sh was ended by signal 9");

  EXPECT_FALSE(runner.run({}));
}

TEST(CommandRunner, FindsProgramsInThePathAndTheSystemFolders) {
  auto& runner = system_command_runner();
  auto sh = runner.find_program("sh");
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->front(), '/');
  EXPECT_EQ(runner.find_program("/bin/sh"), "/bin/sh");
  TempDir dir;
  EXPECT_FALSE(runner.find_program(dir.write("plain", "text\n", 0644).string()))
      << "not executable";
  EXPECT_FALSE(runner.find_program(dir.path().string())) << "a folder";
  EXPECT_FALSE(runner.find_program("zorvik-no-such-program"));
  EXPECT_FALSE(runner.find_program(""));

  const char* saved = std::getenv("PATH");
  const std::string path = saved != nullptr ? saved : "";
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_TRUE(runner.find_program("sh")) << "the system folders are searched too";
  ::setenv("PATH", path.c_str(), 1);
}

TEST(CommandRunner, StartDetachesWithItsOwnArgumentsAndEnvironment) {
  TempDir dir;
  const auto out = dir.path() / "out.txt";
  LaunchSpec spec;
  spec.argv = {"sh", "-c",     "echo \"$# $1|$ZK_MARK|$HOME|$(pwd)\" > \"$2\"",
               "sh", "a b; c", out.string()};
  spec.environment = std::vector<std::string>{"ZK_MARK=set"};
  spec.working_dir = dir.path().string();
  ASSERT_TRUE(system_command_runner().start(spec));

  const auto line = platform_test::wait_for_line(out);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, fmt::format("2 a b; c|set||{}\n", dir.path().string()));
  // The program went to init: nothing is left for us to wait for.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

TEST(CommandRunner, StartReportsWhatStoppedTheProgram) {
  TempDir dir;
  const auto bogus = dir.write("not-a-program", "just text\n", 0755);
  auto& runner = system_command_runner();

  LaunchSpec bogus_spec;
  bogus_spec.argv = {bogus.string()};
  auto failed = runner.start(bogus_spec);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chained_text(),
            fmt::format("cannot start {}: cannot run it: Exec format error", bogus.string()));

  LaunchSpec missing_spec;
  missing_spec.argv = {"zorvik-no-such-program"};
  auto missing = runner.start(missing_spec);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chained_text(),
            "cannot start zorvik-no-such-program: it is not installed");

  if (::geteuid() != 0) {
    LaunchSpec root_spec;
    root_spec.argv = {"true"};
    root_spec.credentials = Credentials{0, 0, {0}};
    auto refused = runner.start(root_spec);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().chained_text(),
                HasSubstr("cannot start true: cannot set the groups: "));
  }
}

}  // namespace
}  // namespace zorvik::platform
