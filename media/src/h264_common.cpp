#include "zk/media/h264_common.hpp"

#include <string>

#include "zk/base/log.hpp"

namespace zk::media {
namespace {

constexpr std::string_view kTarget = "zk_media::codec";

LineSink to_process_log(zk::log::Level level) {
  return [level](std::string_view line) {
    if (zk::log::enabled(level, kTarget)) zk::log::write(level, kTarget, line);
  };
}

}  // namespace

LogSinks codec_log_sinks() {
  return LogSinks{
      .warn = to_process_log(zk::log::Level::Warn),
      .info = to_process_log(zk::log::Level::Info),
      .debug = to_process_log(zk::log::Level::Debug),
  };
}

}  // namespace zk::media
