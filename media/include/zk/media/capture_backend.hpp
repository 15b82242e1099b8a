// The platform seams of screen capture: a fast path that reports changes of one monitor (with the
// pointer apart), a plain copy of a monitor, and the clock capture waits on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "zk/base/error.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/displays.hpp"
#include "zk/media/pointer_shape.hpp"

namespace zk::media {

struct PointerPosition {
  bool visible = false;
  std::int32_t x = 0;  // relative to the monitor's top-left corner
  std::int32_t y = 0;

  friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

// What one wait of the fast path saw.
struct DuplicationFrame {
  enum class Status {
    kChanged,     // something happened; the fields below say what
    kTimedOut,    // nothing happened within the wait
    kAccessLost,  // the fast path must be made again
  };
  Status status = Status::kTimedOut;
  // The monitor's new desktop picture (without the pointer, in the monitor's own orientation).
  std::optional<CapturedFrame> picture;
  std::optional<PointerPosition> pointer;  // when the pointer moved, appeared or hid
  std::optional<PointerShape> shape;       // when the pointer's shape changed
  // When the first change that `picture` shows was seen; the epoch when not known.
  std::chrono::steady_clock::time_point damaged_at{};
  // The rows of `picture` that changed since the fast path's previous picture; none: unknown.
  std::optional<RowSpan> damaged_rows;
};

// The fast path of one monitor.
class DesktopDuplication {
 public:
  virtual ~DesktopDuplication() = default;
  // Waits at most `wait` for the desktop or the pointer to change; never spins.
  virtual Result<DuplicationFrame> acquire(std::chrono::milliseconds wait) = 0;
  // Whether a wait ends at every change of the desktop and of the pointer's shape as it
  // happens, so that a long wait misses nothing but the pointer's moves (which a wait only
  // notices when it ends).
  virtual bool wakes_at_changes() const { return false; }
  // Makes the fast path again after its access was lost.
  virtual Status remake() = 0;
};

// The platform as one capturer uses it. Each back end has its own connection to the system and
// is used by one thread at a time.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual DisplaySource& displays() = 0;
  // A plain copy of the monitor's rectangle, without the pointer, never turned.
  virtual Result<CapturedFrame> poll(const MonitorInfo& monitor) = 0;
  virtual Result<std::unique_ptr<DesktopDuplication>> duplicate(const MonitorInfo& monitor) = 0;
  // How the monitor is turned in its settings: 0, 90, 180 or 270 degrees.
  virtual std::uint16_t rotation(const MonitorInfo& monitor) = 0;
};

// The clock capture's time rules read; tests drive their own.
class CaptureClock {
 public:
  virtual ~CaptureClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

CaptureClock& system_capture_clock();

}  // namespace zk::media
