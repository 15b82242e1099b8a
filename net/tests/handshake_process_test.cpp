// Host and controller in two processes over loopback TCP.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "handshake_test_peers.hpp"

extern char** environ;

namespace zk::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(60);

// A child process whose standard output we read; killed if it outlives the test.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  bool started() const { return pid_ > 0; }

  // The next line of output, or "" when none comes in time.
  std::string line() {
    const auto deadline = Clock::now() + kLimit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string l = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return l;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[512];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The exit status, or -1 when the process does not end in time (it is then killed).
  int wait() {
    const auto deadline = Clock::now() + kLimit;
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

struct Ends {
  std::string host;
  std::string controller;
  int host_status;
  int controller_status;
};

Ends run_pair(const std::string& host_mode, const std::string& credential_kind,
              const std::string& credential) {
  Child host({ZK_HANDSHAKE_PEER, "host", host_mode});
  EXPECT_TRUE(host.started());
  const std::string port_line = host.line();
  EXPECT_TRUE(port_line.starts_with("port ")) << port_line;
  const std::string port = port_line.size() > 5 ? port_line.substr(5) : "0";
  Child controller({ZK_HANDSHAKE_PEER, "controller", port, credential_kind, credential});
  EXPECT_TRUE(controller.started());
  Ends ends;
  ends.controller = controller.line();
  ends.host = host.line();
  ends.controller_status = controller.wait();
  ends.host_status = host.wait();
  return ends;
}

TEST(HandshakeProcesses, PasswordsOverLoopback) {
  struct Case {
    const char* typed;
    std::string host;
    std::string controller;
  };
  const Case cases[] = {
      {testing::kOneTimePasswordShown, "accepted slot 0 level 1 name Ann",
       "connected level 1 host front-desk"},
      {testing::kUnattendedPassword, "accepted slot 1 level 1 name Ann",
       "connected level 1 host front-desk"},
      {"guess", "failed: wrong password | kind WrongPassword | counted 1",
       "failed: wrong password | kind WrongPassword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const Ends ends = run_pair("password", "password", c.typed);
    EXPECT_EQ(ends.host, c.host);
    EXPECT_EQ(ends.controller, c.controller);
    const int expected_status = c.host.starts_with("accepted") ? 0 : 1;
    EXPECT_EQ(ends.host_status, expected_status);
    EXPECT_EQ(ends.controller_status, expected_status);
  }
}

TEST(HandshakeProcesses, TicketsOverLoopback) {
  struct Case {
    const char* ticket;
    std::string reason;  // empty: accepted
  };
  const Case cases[] = {
      {"good", ""},
      {"other-device", "ticket is for another device"},
      {"other-session", "ticket is for another session"},
      {"key-off", "ticket not bound to this controller key"},
      {"expired", "ticket expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticket);
    const Ends ends = run_pair("ticket", "ticket", c.ticket);
    if (c.reason.empty()) {
      EXPECT_EQ(ends.host, "accepted ticket level 2 name Ann");
      EXPECT_EQ(ends.controller, "connected level 2 host front-desk");
      EXPECT_EQ(ends.host_status, 0);
      EXPECT_EQ(ends.controller_status, 0);
      continue;
    }
    EXPECT_EQ(ends.controller, "failed: connection rejected: " + c.reason + " | kind Rejected(\"" +
                                   c.reason + "\")");
    EXPECT_EQ(ends.host, "failed: connection rejected: " + c.reason + " | kind Rejected(\"" +
                             c.reason + "\") | counted 0");
    EXPECT_EQ(ends.host_status, 1);
    EXPECT_EQ(ends.controller_status, 1);
  }
}

}  // namespace
}  // namespace zk::net
