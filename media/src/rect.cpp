#include "zk/media/rect.hpp"

#include <fmt/format.h>

namespace zk::media {

std::string debug_text(const Rect& r) {
  return fmt::format("Rect {{ x: {}, y: {}, width: {}, height: {} }}", r.x, r.y, r.width, r.height);
}

}  // namespace zk::media
