#include "zk/media/log_sink.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace zk::media {

LineSink stderr_sink(std::string_view level) {
  return [prefix = std::string(level)](std::string_view line) {
    // One write per line, so lines of several threads do not interleave.
    std::string text = fmt::format("{:>5} zk_media: {}\n", prefix, line);
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
}

}  // namespace zk::media
