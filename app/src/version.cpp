#include "zorvik/version.hpp"

#include <fmt/format.h>

namespace zorvik {

std::string version_line() {
  return fmt::format("{} {}", kProductName, kVersion);
}

}  // namespace zorvik
