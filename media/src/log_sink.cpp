#include "zk/media/log_sink.hpp"

#include "zk/base/log.hpp"

namespace zk::media {

namespace {

zk::log::Level level_of(std::string_view level) {
  if (level == "warn") return zk::log::Level::Warn;
  if (level == "info") return zk::log::Level::Info;
  return zk::log::Level::Debug;
}

}  // namespace

LineSink process_log_sink(std::string_view level, std::string_view target) {
  return [level = level_of(level), target](std::string_view line) {
    if (zk::log::enabled(level, target)) zk::log::write(level, target, line);
  };
}

LogSinks process_log_sinks(std::string_view target) {
  return LogSinks{.warn = process_log_sink("warn", target),
                  .info = process_log_sink("info", target),
                  .debug = process_log_sink("debug", target)};
}

}  // namespace zk::media
