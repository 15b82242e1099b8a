// File dialogs shown by zenity, a process of its own: its standard output names the file chosen,
// its exit code 1 is a cancel.
#include "zorvik/gui/shell/file_dialogs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "zk/base/unique_fd.hpp"

extern char** environ;

namespace zorvik::gui::shell {
namespace {

std::string filter_argument(const FileFilter& filter) {
  std::string out = "--file-filter=" + filter.name + " |";
  for (const auto& e : filter.extensions)
    out += " *." + e;
  return out;
}

// Runs `argv` with its standard output read whole; its exit code and what it wrote.
zk::Result<std::pair<int, std::string>> run_reading(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return zk::fail(zk::os_error(errno));
  zk::base::UniqueFd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return zk::fail(zk::os_error(spawned).context(fmt::format("cannot start {}", argv[0])));
  write_end.reset();
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return zk::fail(zk::Error::format("{} did not end normally", argv[0]));
  return std::pair{WEXITSTATUS(status), std::move(out)};
}

class ZenityDialogs final : public FileDialogs {
 public:
  explicit ZenityDialogs(std::string program) : program_(std::move(program)) {}

  zk::Result<std::optional<std::filesystem::path>> open_file(const std::string& title,
                                                             const FileFilter& filter) override {
    return choose(
        {program_, "--file-selection", "--modal", "--title=" + title, filter_argument(filter)});
  }
  zk::Result<std::optional<std::filesystem::path>> save_file(const std::string& title,
                                                             const std::string& proposed,
                                                             const FileFilter& filter) override {
    // Only a name is offered: a proposed name may come from the other computer, and a folder in
    // it would choose where the dialog opens.
    const std::string name = std::filesystem::path(proposed).filename().string();
    return choose({program_, "--file-selection", "--save", "--confirm-overwrite", "--modal",
                   "--title=" + title, "--filename=" + name, filter_argument(filter)});
  }

 private:
  zk::Result<std::optional<std::filesystem::path>> choose(const std::vector<std::string>& argv) {
    auto ran = run_reading(argv);
    if (!ran) return zk::fail(std::move(ran.error()));
    auto& [code, out] = *ran;
    if (code == 1) return std::nullopt;
    if (code != 0)
      return zk::fail(zk::Error::format("the file dialog failed (exit code {})", code));
    // One path and a line feed; a path may hold any other byte.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return std::nullopt;
    return std::optional<std::filesystem::path>(out);
  }

  std::string program_;
};

}  // namespace

std::shared_ptr<FileDialogs> zenity_file_dialogs(std::string program) {
  return std::make_shared<ZenityDialogs>(std::move(program));
}

}  // namespace zorvik::gui::shell
