// Where media code writes its warning, info and debug lines: the program's log under a media
// target unless a caller (a test, a benchmark) hands its own sinks.
#pragma once

#include <functional>
#include <string_view>

namespace zk::media {

// Receives one finished log line; an empty sink drops lines.
using LineSink = std::function<void(std::string_view)>;

// The process log's sink of one level ("warn", "info", "debug") under `target`, which must live
// as long as the sink (a literal).
LineSink process_log_sink(std::string_view level, std::string_view target);

inline constexpr std::string_view kMediaTarget = "zk_media";

struct LogSinks {
  LineSink warn = process_log_sink("warn", kMediaTarget);
  LineSink info = process_log_sink("info", kMediaTarget);
  LineSink debug = process_log_sink("debug", kMediaTarget);
};

// All three levels under `target`.
LogSinks process_log_sinks(std::string_view target);

}  // namespace zk::media
