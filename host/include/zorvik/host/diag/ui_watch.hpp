// Watches the UI thread from the side: a window stamps its record as it draws, and the
// "zorvik-watchdog" thread writes one line when a pass runs too long or no pass is drawn for a
// while, and one when drawing resumes. It only observes; it never interrupts the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::diag {

// Whole milliseconds on a monotonic clock; tests drive their own.
class UiClock {
 public:
  virtual ~UiClock() = default;
  virtual std::uint64_t now_ms() const = 0;
};

// Milliseconds since the process-wide epoch, fixed at the first use.
const UiClock& process_ui_clock();

// A pass running longer than this is reported as busy.
inline constexpr std::uint64_t kBusyLimitMs = 2000;
// No pass drawn for longer than this is reported as not drawn.
inline constexpr std::uint64_t kIdleLimitMs = 4000;

class UiWatch {
 public:
  UiWatch(std::string name, const UiClock& clock);
  UiWatch(const UiWatch&) = delete;
  UiWatch& operator=(const UiWatch&) = delete;

  const std::string& name() const { return name_; }
  // The clock this record is stamped with.
  std::uint64_t now_ms() const { return clock_->now_ms(); }

  // Written by the UI thread.
  std::atomic<std::uint64_t> pass_start_ms;
  std::atomic<std::uint64_t> pass_end_ms;
  std::atomic<std::uint64_t> passes{0};
  // Written by the watchdog only: 0 while quiet, else the start of the reported episode.
  std::atomic<std::uint64_t> reported_ms{0};

  void set_stage(std::string_view stage);
  std::string_view stage() const;

 private:
  std::string name_;
  const UiClock* clock_;
  mutable std::mutex stage_mutex_;
  // Stage names are static texts.
  std::string_view stage_ = "idle";
};

// The list of watched records. It holds them weakly: a closed window's record drops out at the
// next check.
class UiWatchList {
 public:
  explicit UiWatchList(const UiClock& clock) : clock_(&clock) {}

  std::shared_ptr<UiWatch> add(std::string name);
  // One check of every live record at the clock's current time.
  void check();
  // How many records the list still refers to, dead ones included until the next check.
  std::size_t size() const;

 private:
  const UiClock* clock_;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<UiWatch>> entries_;
};

// Looks at one record at `now_ms` and writes the line its state calls for, if any.
void check_ui_watch(UiWatch& watch, std::uint64_t now_ms);

// Registers a window's record on the process-wide list and starts the watchdog at the first call.
std::shared_ptr<UiWatch> watch_ui_thread(std::string name);
void note_ui_step(UiWatch& watch, std::string_view stage);
// Ends a pass; answers the time it ended.
std::uint64_t note_ui_frame(UiWatch& watch);

// Starts "zorvik-watchdog" once per process; later calls do nothing.
void start_ui_watchdog();
// Whether the watchdog thread has been started in this process.
bool ui_watchdog_started();
[[noreturn]] void ui_watchdog_loop();

}  // namespace zorvik::diag
