// Where media code writes its warning, info and debug lines until the process logger takes over.
#pragma once

#include <functional>
#include <string_view>

namespace zk::media {

// Receives one finished log line; an empty sink drops lines.
using LineSink = std::function<void(std::string_view)>;

// Writes each line to standard error with the level in front.
LineSink stderr_sink(std::string_view level);

struct LogSinks {
  LineSink warn = stderr_sink("WARN");
  LineSink info = stderr_sink("INFO");
  LineSink debug;
};

}  // namespace zk::media
