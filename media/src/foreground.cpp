#include "zk/media/foreground.hpp"

namespace zk::media {

std::optional<std::string> elevated_foreground_program() {
  return std::nullopt;
}

bool powertoys_installed() {
  return false;
}

}  // namespace zk::media
