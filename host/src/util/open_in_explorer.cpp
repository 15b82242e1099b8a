#include "zorvik/host/util/open_in_explorer.hpp"

#include "zk/base/log.hpp"

namespace zorvik::util {

void open_in_explorer(std::string_view path, platform::CommandRunner& runner) {
  platform::LaunchSpec spec;
  spec.argv = {"xdg-open", std::string(path)};
  if (auto started = runner.start(spec); !started) {
    zk::log::warn("zorvik::util", "cannot open {}: {}", path, started.error());
  }
}

}  // namespace zorvik::util
