#include "zk/testsupport/pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zk/testsupport/stop_child.hpp"

extern char** environ;

namespace zk::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// True once something accepts connections on the socket at `path`.
bool socket_answers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// The environment with the server's folders in place of the user's.
std::vector<std::string> server_environment(const std::string& folder) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("HOME=") ||
        entry.starts_with("PULSE_"))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("XDG_RUNTIME_DIR=" + folder);
  env.push_back("HOME=" + folder);
  return env;
}

}  // namespace

Result<PulseServer> PulseServer::start(PulseServerOptions options) {
  char folder_template[] = "/tmp/zk-pulse-XXXXXX";  // mkdtemp makes it 0700
  if (mkdtemp(folder_template) == nullptr)
    return fail(os_error(errno).context("make a folder for pulseaudio"));
  const std::string folder = folder_template;
  const std::string socket_path = folder + "/native";
  auto cleanup = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  };

  std::vector<std::string> args = {
      "pulseaudio",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--realtime=no",
      "--high-priority=no",
      "--log-target=stderr",
      "-n",
      fmt::format("--load=module-null-sink sink_name=zk_test format={} rate={} channels={}",
                  options.format, options.rate, options.channels),
      fmt::format("--load=module-native-protocol-unix auth-anonymous=1 socket={}", socket_path),
  };
  std::vector<std::string> env = server_environment(folder);
  std::vector<char*> argv, envp;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log_path = folder + "/server.log";

  // Only async-signal-safe calls between fork and exec: the parent may have other threads.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    cleanup();
    return fail(os_error(errno).context("start pulseaudio"));
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_fd < 0 || log_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0 ||
        dup2(null_fd, STDOUT_FILENO) < 0 || dup2(log_fd, STDERR_FILENO) < 0)
      _exit(127);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  const auto deadline = Clock::now() + options.start_timeout;
  while (!socket_answers(socket_path)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      cleanup();
      return fail(Error::format("pulseaudio ended before its socket answered (status {})", status));
    }
    if (Clock::now() >= deadline) {
      stop_child(pid);
      cleanup();
      return fail(Error::from_text("the pulseaudio socket did not answer in time"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return PulseServer(pid, folder, "unix:" + socket_path);
}

PulseServer::PulseServer(PulseServer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      folder_(std::move(other.folder_)),
      server_(std::move(other.server_)) {
  other.folder_.clear();
}

PulseServer::~PulseServer() {
  stop_child(pid_);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

}  // namespace zk::testsupport
