// The X11 back ends: monitors from RandR (or Xinerama, or the root window), plain copies with
// GetImage, and the fast path with MIT-SHM grabs driven by DAMAGE.
#pragma once

#include <memory>

#include "zk/base/error.hpp"
#include "zk/media/capture_backend.hpp"
#include "zk/media/displays.hpp"

namespace zk::media {

// A connection of its own to `display` ($DISPLAY when null). X errors come back as values; no
// process-wide handler is involved.
Result<std::unique_ptr<DisplaySource>> open_x11_display_source(const char* display = nullptr);
Result<std::unique_ptr<CaptureBackend>> open_x11_capture_backend(const char* display = nullptr);

}  // namespace zk::media
