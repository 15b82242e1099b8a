#include "zk/testsupport/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zk/testsupport/stop_child.hpp"

namespace zk::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Without XAUTHORITY, libXau makes the authority file's name from HOME in one static buffer that
// it frees and reallocates on every connection, so a test's X client connecting on one thread
// while a window connects on another writes into freed memory. Named once here, before main, the
// name is read from the environment instead. Our X servers take no authority anyway.
[[maybe_unused]] const bool kAuthorityNamed = [] {
  if (std::getenv("XAUTHORITY") == nullptr) {
    const char* home = std::getenv("HOME");
    const std::string name = std::string(home ? home : "") + "/.Xauthority";
    ::setenv("XAUTHORITY", name.c_str(), 0);
  }
  return true;
}();

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The display number Xvfb writes to -displayfd, or nothing when it ends or the time is up.
Result<std::string> read_display_number(int fd, pid_t pid, Clock::time_point deadline) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(Error::from_text("Xvfb did not report its display in time"));
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(os_error(errno).context("wait for Xvfb"));
    if (ready == 0) continue;
    char buf[64];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int status = 0;
      waitpid(pid, &status, WNOHANG);
      return fail(Error::from_text("Xvfb ended before it reported its display"));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  text.erase(text.find('\n'));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return fail(Error::format("Xvfb reported the display \"{}\"", text));
  return text;
}

// The full path of `name` on $PATH.
std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace

Result<Xvfb> Xvfb::start(XvfbOptions options) {
  // The child gets the write end as descriptor 3, without close-on-exec.
  constexpr int kChildFd = 3;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno).context("make a pipe for Xvfb"));
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  auto program = find_program("Xvfb");
  if (!program) return fail(Error::from_text("Xvfb is not installed (not found on PATH)"));
  std::vector<std::string> args = {*program,    "-displayfd", std::to_string(kChildFd),
                                   "-screen",   "0",          options.screen,
                                   "-nolisten", "tcp",        "-noreset"};
  if (!options.shared_memory) options.disabled_extensions.emplace_back("MIT-SHM");
  for (const auto& name : options.disabled_extensions) {
    args.emplace_back("-extension");
    args.emplace_back(name);
  }
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // Only async-signal-safe calls between fork and exec: the parent may have other threads.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return fail(os_error(errno).context("start Xvfb"));
  if (pid == 0) {
    // Should the test die without its destructor running, the server goes with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 || dup2(null_fd, STDOUT_FILENO) < 0 ||
        dup2(null_fd, STDERR_FILENO) < 0)
      _exit(127);
    // dup2 onto itself would keep close-on-exec.
    if (write_end.get() == kChildFd ? fcntl(kChildFd, F_SETFD, 0) < 0
                                    : dup2(write_end.get(), kChildFd) < 0)
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  write_end.reset();

  auto number = read_display_number(read_end.get(), pid, Clock::now() + options.start_timeout);
  if (!number) {
    stop_child(pid);
    return fail(std::move(number.error()));
  }
  return Xvfb(pid, ":" + *number);
}

Xvfb::Xvfb(Xvfb&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), display_(std::move(other.display_)) {}

Xvfb::~Xvfb() {
  stop_child(pid_);
}

}  // namespace zk::testsupport
