#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "zk/base/log.hpp"
#include "zorvik/host/bar/session_bar_link.hpp"

namespace zorvik::host::bar {

namespace {

constexpr std::string_view kTarget = "zorvik::host::bar";

std::once_flag g_args_once;
std::vector<std::string> g_args;
std::atomic<bool> g_args_set{false};

zk::Result<std::string> own_executable() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return zk::fail(zk::os_error(errno));
  if (static_cast<std::size_t>(n) >= path.size()) {
    return zk::fail(zk::Error::from_text("the program's path is too long"));
  }
  path.resize(static_cast<std::size_t>(n));
  return path;
}

bool can_show_windows() {
  if (::geteuid() != 0) return true;
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

zk::Status launch(std::uint16_t port, const LaunchParts& parts) {
  auto path = parts.executable();
  if (!path) return zk::fail(std::move(path.error()));
  std::vector<std::string> argv{*path};
  for (auto& arg : bar_arguments(port))
    argv.push_back(std::move(arg));

  if (!parts.has_own_display()) {
    // A system service: the bar belongs on the display of the person at the console, as them.
    if (!platform::run_as_console_user(argv, *parts.console, *parts.runner)) {
      return zk::fail(zk::Error::from_text("nobody is signed in"));
    }
    zk::log::info(kTarget, "session bar started for the person signed in");
    return {};
  }
  // How the bar ended is its own business; only a bar that never started is a failure.
  auto ended = parts.runner->run_quiet(
      argv, [](pid_t pid) { zk::log::info(kTarget, "session bar started (process {})", pid); });
  if (!ended) return zk::fail(std::move(ended.error()));
  return {};
}

}  // namespace

const std::vector<std::string>* session_bar_args() {
  return g_args_set.load(std::memory_order_acquire) ? &g_args : nullptr;
}

void set_session_bar_args(std::vector<std::string> args) {
  // Set once: a later value is dropped.
  std::call_once(g_args_once, [&] {
    g_args = std::move(args);
    g_args_set.store(true, std::memory_order_release);
  });
}

std::vector<std::string> bar_arguments(std::uint16_t port) {
  std::vector<std::string> args;
  if (const auto* set = session_bar_args()) {
    args = *set;
  } else {
    args = {"--session-bar"};
  }
  args.push_back(std::to_string(port));
  return args;
}

LaunchParts LaunchParts::system() {
  LaunchParts parts;
  parts.runner = &platform::system_command_runner();
  parts.console = &platform::system_console();
  parts.executable = own_executable;
  parts.has_own_display = can_show_windows;
  return parts;
}

void launch_session_bar(std::uint16_t port, const LaunchParts& parts) {
  if (auto started = launch(port, parts); !started) {
    zk::log::warn(kTarget, "the session bar could not be started: {:#}", started.error());
  }
}

}  // namespace zorvik::host::bar
