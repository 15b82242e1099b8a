// A signal handler may do almost nothing: it counts the signal and writes its number into a
// pipe. A thread of its own reads the pipe and asks the window loop to end; from the second
// signal on the handler leaves at once, with the shell's code for a death by that signal.
#include "zorvik/gui/shell/termination.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"

namespace zorvik::gui::shell {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::shell";

std::atomic<bool> g_quit{false};
std::atomic<int> g_signals{0};
// The pipe's write end, for the handler.
std::atomic<int> g_pipe_in{-1};
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex& wake_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void()>& wake() {
  static std::function<void()> wake;
  return wake;
}

extern "C" void on_termination_signal(int signal) {
  if (g_signals.fetch_add(1) > 0) ::_exit(128 + signal);
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // The pipe never blocks: a full one already holds a wake-up.
  (void)!::write(g_pipe_in.load(), &byte, 1);
  errno = saved;
}

std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void watch(int out) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(out, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    zk::log::info(kTarget, "{} received: the program ends as when its window is closed",
                  signal_name(byte));
    request_quit();
  }
}

}  // namespace

void end_on_termination_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      zk::log::warn(kTarget, "cannot watch for termination signals: {}",
                    zk::os_error(errno).chained_text());
      return;
    }
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_pipe_in = fds[1];
    // It lives as long as the process.
    zk::base::spawn_named("termination signals", [out = fds[0]] { watch(out); }).detach();
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      ::sigaction(signal, &action, nullptr);
  });
}

void request_quit() {
  g_quit = true;
  std::lock_guard lock(wake_mutex());
  if (wake()) wake()();
}

bool quit_requested() {
  return g_quit;
}

void set_quit_wake(std::function<void()> wake_loop) {
  std::lock_guard lock(wake_mutex());
  wake() = std::move(wake_loop);
}

void reset_quit_request() {
  g_quit = false;
  g_signals = 0;
}

}  // namespace zorvik::gui::shell
