#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SupportMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zk-main-XXXXXX").string();
    home_ = ::mkdtemp(templ.data());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Runs the program with a home folder of its own; kills it if it has not ended in 20 s.
  Outcome run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("HOME=" + home_.string());
    env.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> argv{const_cast<char*>(ZORVIK_BINARY)};
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = home_ / "stdout", err = home_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Outcome o;
    if (posix_spawn(&pid, ZORVIK_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) {
      ADD_FAILURE() << "cannot start " << ZORVIK_BINARY;
      return o;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = slurp(out);
    o.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return o;
  }

  fs::path default_log() const {
    return home_ / ".config" / "zorvik-support" / "zorvik-support.log";
  }

  fs::path home_;
};

const std::regex kLogLine(
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) [A-Za-z0-9_:]+: .*)");

void expect_log_lines(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    EXPECT_TRUE(std::regex_match(line, kLogLine)) << line;
}

TEST_F(SupportMainTest, HelpAndVersion) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* text :
       {"--relay", "RELAY", "ZORVIK_RELAY",
        "The relay server (defaults to the public Zorvik relay)", "--share", "--connect",
        "--log-file", "LOG_FILE", "--debug", "Log debug detail",
        "Zorvik Support: get or give remote help through the Zorvik relay, without an account"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
  EXPECT_EQ(help.out.find("--session-bar"), std::string::npos) << help.out;
  EXPECT_FALSE(fs::exists(default_log()));

  Outcome version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "zorvik-support 0.43.0\n");
  EXPECT_EQ(run({"-V"}).exit_code, 0);
}

TEST_F(SupportMainTest, CommandLineErrorsExitWithTwoAndTouchNoLog) {
  const std::vector<std::vector<std::string>> cases = {
      {"--session-bar", "70000"},
      {"--session-bar", "port"},
      {"--session-bar"},
      {"--frobnicate"},
      {"-d"},
      {"--relay"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    Outcome o = run(args);
    EXPECT_EQ(o.exit_code, 2);
    EXPECT_NE(o.err.find("Usage:"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(home_ / ".config")) << "a log file was touched";
  }
}

TEST_F(SupportMainTest, StartLineNamesTheRelayAndTheWindowErrorEndsWithOne) {
  Outcome plain = run({});
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_EQ(plain.err, "Error: no display to open the window on: DISPLAY is not set\n");
  std::string log = slurp(default_log());
  EXPECT_NE(log.find(" INFO zorvik: Zorvik Support 0.43.0 starting: os=linux arch="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(", relay https://relay.zorvik.net\n"), std::string::npos) << log;

  run({}, {"ZORVIK_RELAY=https://from-env.example"});
  run({"--relay", "https://from-flag.example"}, {"ZORVIK_RELAY=https://from-env.example"});
  log = slurp(default_log());
  EXPECT_NE(log.find(", relay https://from-env.example\n"), std::string::npos) << log;
  EXPECT_NE(log.find(", relay https://from-flag.example\n"), std::string::npos) << log;
  expect_log_lines(log);

  // A display that is named but cannot be opened is named in the error.
  Outcome closed = run({}, {"DISPLAY=:9999"});
  EXPECT_EQ(closed.exit_code, 1);
  EXPECT_EQ(closed.err.rfind("Error: cannot open the display :9999: ", 0), 0U) << closed.err;

  Outcome bar = run({"--session-bar", "5000", "--share", "--connect", "123 456 789 012"});
  EXPECT_EQ(bar.exit_code, 1);
  // The bar runs instead of the support window, and needs a display as it does.
  EXPECT_EQ(bar.err, "Error: no display to open the window on: DISPLAY is not set\n");
}

TEST_F(SupportMainTest, LogFileOption) {
  const fs::path nested = home_ / "a" / "b" / "c" / "my.log";
  EXPECT_EQ(run({"--log-file", nested.string()}).exit_code, 1);
  EXPECT_NE(slurp(nested).find("starting: os=linux"), std::string::npos);
  EXPECT_FALSE(fs::exists(default_log()));

  // A place that cannot be written: the message, then the log on standard error at the console
  // filter's levels.
  std::ofstream(home_ / "plain-file") << "x";
  const fs::path bad = home_ / "plain-file" / "zorvik.log";
  Outcome o = run({"--log-file", bad.string()});
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.err.rfind("cannot write the log file " + bad.string() + ": Not a directory\n", 0), 0u)
      << o.err;
  EXPECT_NE(o.err.find(" INFO zorvik: Zorvik Support 0.43.0 starting"), std::string::npos);
}

}  // namespace
