// In-memory stand-ins for the display and capture seams: a fixed monitor list, a screen picture
// that tests paint, a fast path that plays a script, and a clock that only moves when told.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/media/capture_backend.hpp"

namespace zk::media {

class MemoryDisplaySource final : public DisplaySource {
 public:
  MemoryDisplaySource() = default;
  explicit MemoryDisplaySource(std::vector<MonitorInfo> monitors) : list(std::move(monitors)) {}
  Result<std::vector<MonitorInfo>> monitors() override;

  std::vector<MonitorInfo> list;
  std::optional<std::string> failure;        // when set, listing fails with this text
  std::optional<std::string> failure_cause;  // and, when set, with this cause below it
};

// Time moves only through sleep_for and advance.
class ManualCaptureClock final : public CaptureClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep_for(std::chrono::nanoseconds duration) override;
  void advance(std::chrono::nanoseconds duration) { now_ += duration; }
  std::chrono::nanoseconds slept() const { return slept_; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::chrono::nanoseconds slept_{0};
};

// What the stand-in fast path does: each acquire takes the next scripted outcome; with none left
// it waits out the whole wait on the clock and reports a time-out.
struct DuplicationScript {
  std::deque<Result<DuplicationFrame>> frames;
  std::deque<Status> remakes;                    // remake outcomes; success when none are left
  std::vector<std::chrono::milliseconds> waits;  // every wait asked for
  int remake_calls = 0;
  bool wakes_at_changes = false;  // what the fast path says of its waits
};

// One screen of monitors as tests set it up; shared with the back ends made from it.
struct MemoryScreen {
  MemoryDisplaySource displays;
  std::optional<CapturedFrame> picture;  // what plain copies return
  std::optional<std::string> poll_failure;
  std::optional<std::string> poll_failure_cause;  // a cause below the poll failure
  int polls = 0;
  std::shared_ptr<DuplicationScript> script;  // null: the fast path cannot be made
  std::string duplicate_failure = "no fast path on this screen";
  std::uint16_t rotation = 0;
  ManualCaptureClock* clock = nullptr;  // advanced by the waits of the fast path
};

class MemoryCaptureBackend final : public CaptureBackend {
 public:
  explicit MemoryCaptureBackend(std::shared_ptr<MemoryScreen> screen)
      : screen_(std::move(screen)) {}
  DisplaySource& displays() override { return screen_->displays; }
  Result<CapturedFrame> poll(const MonitorInfo& monitor) override;
  Result<std::unique_ptr<DesktopDuplication>> duplicate(const MonitorInfo& monitor) override;
  std::uint16_t rotation(const MonitorInfo&) override { return screen_->rotation; }

 private:
  std::shared_ptr<MemoryScreen> screen_;
};

}  // namespace zk::media
