// One monitor as a sequence of RGBA pictures: the fast path while it works, then plain copies
// for the rest of the capturer's life.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "zk/base/error.hpp"
#include "zk/media/capture_backend.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/log_sink.hpp"
#include "zk/media/rect.hpp"

namespace zk::media {

struct CaptureOptions {
  // The program's log under "zk_media::capture" unless the caller hands its own.
  LogSinks log = process_log_sinks("zk_media::capture");
  CaptureClock* clock = nullptr;  // the system clock when null; must outlive the capturer
};

// True only for exactly "poll": the value of ZORVIK_CAPTURE that forces plain copies.
bool polling_forced_by(const char* capture_variable);

class ScreenCapturer {
 public:
  // Opens the display at `display_index` in display order on the X display of $DISPLAY, with a
  // connection of its own. Plain copies when `force_polling` or ZORVIK_CAPTURE says "poll".
  static Result<ScreenCapturer> open(std::uint32_t display_index, bool force_polling,
                                     CaptureOptions options = {});
  static Result<ScreenCapturer> open_with(std::unique_ptr<CaptureBackend> backend,
                                          std::uint32_t display_index, bool force_polling,
                                          CaptureOptions options = {});

  ScreenCapturer(ScreenCapturer&&) noexcept;
  ScreenCapturer& operator=(ScreenCapturer&&) noexcept;
  ~ScreenCapturer();

  // A new picture, or null when nothing is new. The picture stays valid until the next call of
  // next_frame or set_draw_pointer. A failing fast path is never an error here: the capturer
  // switches to plain copies for good. In polling mode `timeout` is the polling interval.
  Result<const CapturedFrame*> next_frame(std::chrono::milliseconds timeout);

  // Draws the pointer into fast-path pictures while on; plain copies never show it.
  void set_draw_pointer(bool on);
  bool draw_pointer() const;

  bool duplicating() const;
  // When the change shown by the last new picture was first seen: the fast path's change
  // report, or the start of the plain copy.
  std::chrono::steady_clock::time_point last_damage() const;
  // The rows in which the last new picture differs from the one handed out before it; none
  // when not known (the first picture, plain copies, a turned monitor, a new size).
  std::optional<RowSpan> last_changed_rows() const;
  const std::optional<CapturedFrame>& last_picture() const;
  const MonitorInfo& monitor() const;

 private:
  struct State;
  explicit ScreenCapturer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zk::media
