#include "zk/base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include "zk/base/regular_file.hpp"

namespace zk::log {
namespace {

struct Logger {
  std::unique_ptr<Sink> sink;
  Filter filter;
};

std::atomic<Logger*> g_logger{nullptr};

class FdSink final : public Sink {
 public:
  FdSink(base::UniqueFd owned, int fd, bool colours)
      : owned_(std::move(owned)), fd_(fd), colours_(colours) {}
  void write_line(std::string_view line) override {
    // One write per line, so lines of different threads and processes never mix; a short or
    // failed write loses the line and the program goes on.
    while (true) {
      ssize_t n = ::write(fd_, line.data(), line.size());
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  bool colours() const override { return colours_; }

 private:
  base::UniqueFd owned_;
  int fd_;
  bool colours_;
};

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[35m";
    case Level::Off:
      break;
  }
  return "";
}

}  // namespace

std::unique_ptr<Sink> file_sink(base::UniqueFd fd) {
  int raw = fd.get();
  return std::make_unique<FdSink>(std::move(fd), raw, false);
}

std::unique_ptr<Sink> stderr_sink() {
  return std::make_unique<FdSink>(base::UniqueFd(), STDERR_FILENO, ::isatty(STDERR_FILENO) == 1);
}

bool install(std::unique_ptr<Sink> sink, Filter filter) {
  auto* logger = new Logger{std::move(sink), std::move(filter)};
  Logger* expected = nullptr;
  if (!g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel)) {
    delete logger;
    return false;
  }
  return true;
}

void replace_for_tests(std::unique_ptr<Sink> sink, Filter filter) {
  // The old logger may still be in use on another thread, so it is kept to the end of the process.
  static std::mutex retired_lock;
  static auto* retired = new std::vector<Logger*>();
  Logger* old = g_logger.exchange(new Logger{std::move(sink), std::move(filter)});
  std::lock_guard lock(retired_lock);
  retired->push_back(old);
}

bool enabled(Level level, std::string_view target) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr || !logger->filter.enabled(level, target)) return;
  logger->sink->write_line(format_line(std::chrono::system_clock::now(), level, target, message,
                                       logger->sink->colours()));
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, bool colour) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  long fraction = static_cast<long>(micros % 1'000'000);
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  std::string line =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
  if (colour) {
    line += fmt::format("{}{}\x1b[0m \x1b[2m{}\x1b[0m: ", level_colour(level), level_column(level),
                        target);
  } else {
    line += fmt::format("{} {}: ", level_column(level), target);
  }
  line += message;
  line += '\n';
  return line;
}

Result<base::UniqueFd> rotate_log_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error(ec.value()));
  }
  // What stands at the path itself: a link is never followed, not even to be measured.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > kRotateAbove) {
    std::filesystem::path old = path;
    old += ".old";
    std::filesystem::rename(path, old, ec);  // on failure the large file is appended to
  }
  return base::open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
}

}  // namespace zk::log
