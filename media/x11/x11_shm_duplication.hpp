// The fast path on X11: DAMAGE says what changed on the root window, MIT-SHM grabs the monitor
// into a shared segment, XFixes gives the pointer's image.
#pragma once

#include <memory>

#include "x11_connection.hpp"
#include "zk/media/capture_backend.hpp"

namespace zk::media::x11 {

// The connection must outlive the result.
Result<std::unique_ptr<DesktopDuplication>> open_shm_duplication(const Connection& conn,
                                                                 const MonitorInfo& monitor);

}  // namespace zk::media::x11
