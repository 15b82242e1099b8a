// The process-wide logger: one sink, one filter, one line per event written in a single write.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "zk/base/error.hpp"
#include "zk/base/log_filter.hpp"
#include "zk/base/unique_fd.hpp"

namespace zk::log {

class Sink {
 public:
  virtual ~Sink() = default;
  // `line` ends with a line break; it must reach the sink in one write.
  virtual void write_line(std::string_view line) = 0;
  virtual bool colours() const { return false; }
};

std::unique_ptr<Sink> file_sink(base::UniqueFd fd);
// Standard error, with ANSI colours only when it is a terminal.
std::unique_ptr<Sink> stderr_sink();

// Installs the process-wide logger. It is installed once; a later call changes nothing and
// answers false.
bool install(std::unique_ptr<Sink> sink, Filter filter);

// Replaces the logger whatever was installed before. Only tests call this.
void replace_for_tests(std::unique_ptr<Sink> sink, Filter filter);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// "2026-01-02T03:04:05.000006Z  INFO zorvik: message\n".
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour = false);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> templ, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(templ, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> templ, Args&&... args) {
  log(Level::Error, target, templ, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> templ, Args&&... args) {
  log(Level::Warn, target, templ, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> templ, Args&&... args) {
  log(Level::Info, target, templ, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> templ, Args&&... args) {
  log(Level::Debug, target, templ, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> templ, Args&&... args) {
  log(Level::Trace, target, templ, std::forward<Args>(args)...);
}

// Lines at start-up only: a file above 5,242,880 bytes is moved to "<name>.old" first.
inline constexpr std::uintmax_t kRotateAbove = 5'242'880;

// Creates the folder, moves an oversized file aside and opens the file for appending.
Result<base::UniqueFd> rotate_log_file(const std::filesystem::path& path);

}  // namespace zk::log
