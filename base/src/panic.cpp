#include "zk/base/panic.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "zk/base/backtrace.hpp"
#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"

namespace zk {
namespace {

std::atomic<bool> g_hook_installed{false};
constexpr std::string_view kTarget = "zorvik::diag";

// The report a process without the hook gives: straight to standard error.
void default_report(const std::string& thread, const std::string& report) {
  std::string text = fmt::format("thread '{}' {}\n", thread, report);
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      what = fmt::format("uncaught exception: {}", e.what());
    } catch (...) {
      what = "uncaught exception of an unknown type";
    }
  }
  panic(what);
}

}  // namespace

namespace base {

std::string panic_report(std::string_view message, const std::source_location& where) {
  std::string report =
      fmt::format("panicked at {}:{}:{}", where.file_name(), where.line(), where.column());
  if (!message.empty()) report += fmt::format(":\n{}", message);
  return report;
}

}  // namespace base

void panic(std::string_view message, std::source_location where) {
  std::string thread = base::current_thread_name();
  std::string report = base::panic_report(message, where);
  if (g_hook_installed.load() && log::enabled(log::Level::Error, kTarget)) {
    std::string trace = base::capture_backtrace();
    while (!trace.empty() && trace.back() == '\n')
      trace.pop_back();
    log::write(log::Level::Error, kTarget,
               fmt::format("panic on thread '{}': {}\n{}", thread, report, trace));
  }
  default_report(thread, report);
  std::abort();
}

void install_panic_hook() {
  g_hook_installed.store(true);
  std::set_terminate(on_terminate);
}

}  // namespace zk
