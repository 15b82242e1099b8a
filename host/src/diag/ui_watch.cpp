#include "zorvik/host/diag/ui_watch.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"

namespace zorvik::diag {
namespace {

constexpr std::string_view kTarget = "zorvik::diag";

class SteadyUiClock final : public UiClock {
 public:
  SteadyUiClock() : epoch_(std::chrono::steady_clock::now()) {}
  std::uint64_t now_ms() const override {
    auto elapsed = std::chrono::steady_clock::now() - epoch_;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

 private:
  std::chrono::steady_clock::time_point epoch_;
};

double seconds(std::uint64_t ms) {
  return static_cast<double>(ms) / 1000.0;
}

std::uint64_t since(std::uint64_t now, std::uint64_t then) {
  return now > then ? now - then : 0;
}

// Leaked on purpose: the watchdog thread is never joined and may run while statics are destroyed.
UiWatchList& process_watch_list() {
  static auto* list = new UiWatchList(process_ui_clock());
  return *list;
}

std::once_flag watchdog_once;
std::atomic<bool> watchdog_running{false};

}  // namespace

const UiClock& process_ui_clock() {
  static auto* clock = new SteadyUiClock();
  return *clock;
}

UiWatch::UiWatch(std::string name, const UiClock& clock)
    : pass_start_ms(clock.now_ms()), name_(std::move(name)), clock_(&clock) {
  pass_end_ms.store(pass_start_ms.load());
}

void UiWatch::set_stage(std::string_view stage) {
  std::lock_guard lock(stage_mutex_);
  stage_ = stage;
}

std::string_view UiWatch::stage() const {
  std::lock_guard lock(stage_mutex_);
  return stage_;
}

std::shared_ptr<UiWatch> UiWatchList::add(std::string name) {
  auto watch = std::make_shared<UiWatch>(std::move(name), *clock_);
  std::lock_guard lock(mutex_);
  entries_.push_back(watch);
  return watch;
}

void UiWatchList::check() {
  std::vector<std::shared_ptr<UiWatch>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const std::weak_ptr<UiWatch>& entry) { return entry.expired(); });
    live.reserve(entries_.size());
    for (const auto& entry : entries_) {
      if (auto watch = entry.lock()) live.push_back(std::move(watch));
    }
  }
  const std::uint64_t now = clock_->now_ms();
  for (const auto& watch : live)
    check_ui_watch(*watch, now);
}

std::size_t UiWatchList::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void check_ui_watch(UiWatch& watch, std::uint64_t now_ms) {
  const std::uint64_t start = watch.pass_start_ms.load();
  const std::uint64_t end = watch.pass_end_ms.load();
  const std::uint64_t reported = watch.reported_ms.load();
  const bool running = end < start;
  const std::uint64_t waited = running ? since(now_ms, start) : since(now_ms, end);
  const std::uint64_t limit = running ? kBusyLimitMs : kIdleLimitMs;

  if (waited > limit) {
    if (reported != 0) return;
    if (running) {
      watch.reported_ms.store(start);
      zk::log::warn(kTarget,
                    "{}: the UI thread has been busy for {:.1f}s inside one pass (stage: {}, pass "
                    "#{})",
                    watch.name(), seconds(waited), watch.stage(), watch.passes.load());
    } else {
      // 0 means quiet, so an episode that began at the epoch is kept as 1.
      watch.reported_ms.store(end == 0 ? 1 : end);
      zk::log::info(kTarget,
                    "{}: not drawn for {:.1f}s (last pass #{}). The window system is not asking "
                    "for frames, which is normal while the window is hidden (other workspace, "
                    "minimised, behind a full-screen window).",
                    watch.name(), seconds(waited), watch.passes.load());
    }
    return;
  }
  if (reported != 0) {
    watch.reported_ms.store(0);
    zk::log::info(kTarget, "{}: drawing again after {:.1f}s", watch.name(),
                  seconds(since(now_ms, reported)));
  }
}

std::shared_ptr<UiWatch> watch_ui_thread(std::string name) {
  auto watch = process_watch_list().add(std::move(name));
  start_ui_watchdog();
  return watch;
}

void note_ui_step(UiWatch& watch, std::string_view stage) {
  watch.set_stage(stage);
}

std::uint64_t note_ui_frame(UiWatch& watch) {
  const std::uint64_t now = watch.now_ms();
  watch.pass_end_ms.store(now);
  watch.passes.fetch_add(1);
  return now;
}

void start_ui_watchdog() {
  std::call_once(watchdog_once, [] {
    try {
      zk::base::spawn_named("zorvik-watchdog", [] { ui_watchdog_loop(); }).detach();
      watchdog_running.store(true);
    } catch (const std::system_error& e) {
      zk::log::warn(kTarget, "the UI watchdog could not be started: {}", e.what());
    }
  });
}

bool ui_watchdog_started() {
  return watchdog_running.load();
}

void ui_watchdog_loop() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    process_watch_list().check();
  }
}

}  // namespace zorvik::diag
