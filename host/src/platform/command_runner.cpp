#include "zorvik/host/platform/command_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zk/base/unique_fd.hpp"

extern char** environ;

namespace zorvik::platform {
namespace {

// Searched after $PATH: an ordinary user's search path often lacks the system folders.
constexpr std::string_view kSystemFolders = "/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";

bool executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> search(std::string_view folders, std::string_view name) {
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    if (folder.empty()) continue;
    std::string candidate = fmt::format("{}/{}", folder, name);
    if (executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& t : texts)
    out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// What the started process reports through the pipe when a step before the program fails.
enum class Step : int { SetSid = 1, Fork, SetGroups, SetGid, SetUid, Exec };

std::string_view step_text(Step step) {
  switch (step) {
    case Step::SetSid:
      return "cannot start a new session";
    case Step::Fork:
      return "cannot fork";
    case Step::SetGroups:
      return "cannot set the groups";
    case Step::SetGid:
      return "cannot set the group id";
    case Step::SetUid:
      return "cannot set the user id";
    case Step::Exec:
      return "cannot run it";
  }
  return "cannot start it";
}

[[noreturn]] void report_and_exit(int fd, Step step) {
  const std::array<int, 2> report{static_cast<int>(step), errno};
  [[maybe_unused]] auto n = ::write(fd, report.data(), sizeof report);
  ::_exit(127);
}

// Runs in the started process between fork and exec: async-signal-safe calls only.
[[noreturn]] void become_program(int report_fd, const char* path, char* const* argv,
                                 char* const* envp, const Credentials* credentials,
                                 const char* working_dir) {
  if (credentials != nullptr) {
    if (::setgroups(credentials->groups.size(), credentials->groups.data()) != 0) {
      report_and_exit(report_fd, Step::SetGroups);
    }
    if (::setgid(credentials->gid) != 0) report_and_exit(report_fd, Step::SetGid);
    if (::setuid(credentials->uid) != 0) report_and_exit(report_fd, Step::SetUid);
  }
  if (working_dir != nullptr && ::chdir(working_dir) != 0) {
    [[maybe_unused]] int ignored = ::chdir("/");
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // Nothing of ours reaches the program but the report pipe, which closes on exec.
  if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);
  ::execve(path, argv, envp);
  report_and_exit(report_fd, Step::Exec);
}

class SystemCommandRunner final : public CommandRunner {
 public:
  zk::Result<int> run(const std::vector<std::string>& argv) override {
    if (argv.empty()) return zk::fail(zk::Error::from_text("no program given"));
    auto path = find_program(argv.front());
    if (!path) return zk::fail(not_found(argv.front()));
    auto args = c_strings(argv);
    pid_t pid = -1;
    if (int rc = ::posix_spawn(&pid, path->c_str(), nullptr, nullptr, args.data(), environ);
        rc != 0) {
      return zk::fail(zk::os_error(rc).context(fmt::format("cannot start {}", argv.front())));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        return zk::fail(
            zk::os_error(errno).context(fmt::format("cannot wait for {}", argv.front())));
      }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return zk::fail(zk::Error::format("{} was ended by signal {}", argv.front(), WTERMSIG(status)));
  }

  zk::Result<int> run_quiet(const std::vector<std::string>& argv,
                            const std::function<void(pid_t)>& started) override {
    if (argv.empty()) return zk::fail(zk::Error::from_text("no program given"));
    auto path = find_program(argv.front());
    if (!path) return zk::fail(not_found(argv.front()));
    auto args = c_strings(argv);
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) {
      return zk::fail(zk::os_error(rc).context(fmt::format("cannot start {}", argv.front())));
    }
    for (int fd = 0; fd <= 2; ++fd) {
      ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    // Sockets and files of ours that lack close-on-exec stay here.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path->c_str(), &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      return zk::fail(zk::os_error(rc).context(fmt::format("cannot start {}", argv.front())));
    }
    if (started) started(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      // Not ours to wait for any more (someone else reaped it): how it ended is unknown.
      if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
  }

  zk::Status start(const LaunchSpec& spec) override {
    if (spec.argv.empty()) return zk::fail(zk::Error::from_text("no program given"));
    const std::string& name = spec.argv.front();
    auto path = find_program(name);
    if (!path) return zk::fail(not_found(name));

    // Everything the child needs is made before the fork.
    auto args = c_strings(spec.argv);
    auto env = spec.environment ? c_strings(*spec.environment) : std::vector<char*>{};
    char* const* envp = spec.environment ? env.data() : environ;
    const Credentials* credentials = spec.credentials ? &*spec.credentials : nullptr;
    const char* working_dir = spec.working_dir.empty() ? nullptr : spec.working_dir.c_str();

    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
      return zk::fail(zk::os_error(errno).context(fmt::format("cannot start {}", name)));
    }
    zk::base::UniqueFd read_end(fds[0]);
    zk::base::UniqueFd write_end(fds[1]);

    const pid_t child = ::fork();
    if (child < 0)
      return zk::fail(zk::os_error(errno).context(fmt::format("cannot start {}", name)));
    if (child == 0) {
      // A second fork hands the program to init, so nobody has to wait for it.
      if (::setsid() < 0) report_and_exit(write_end.get(), Step::SetSid);
      const pid_t program = ::fork();
      if (program < 0) report_and_exit(write_end.get(), Step::Fork);
      if (program > 0) ::_exit(0);
      become_program(write_end.get(), path->c_str(), args.data(), envp, credentials, working_dir);
    }
    write_end.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    std::array<int, 2> report{};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(report.data());
    while (got < sizeof report) {
      const ssize_t n = ::read(read_end.get(), bytes + got, sizeof report - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) return {};
    const Step step = static_cast<Step>(report[0]);
    return zk::fail(zk::os_error(report[1])
                        .context(std::string(step_text(step)))
                        .context(fmt::format("cannot start {}", name)));
  }

  std::optional<std::string> find_program(std::string_view name) const override {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
      std::string path(name);
      if (executable_file(path)) return path;
      return std::nullopt;
    }
    const char* env_path = std::getenv("PATH");
    if (env_path != nullptr) {
      if (auto found = search(env_path, name)) return found;
    }
    return search(kSystemFolders, name);
  }

 private:
  static zk::Error not_found(std::string_view name) {
    return zk::Error::format("cannot start {}: it is not installed", name);
  }
};

}  // namespace

CommandRunner& system_command_runner() {
  static auto* runner = new SystemCommandRunner();
  return *runner;
}

}  // namespace zorvik::platform
