#include "zk/media/cpu_usage.hpp"

#include <atomic>
#include <bit>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "zk/base/thread_name.hpp"

namespace zk::media {

namespace {

using std::chrono::seconds;

constexpr std::uint32_t kNoValue = 0xffffffff;  // a NaN pattern no measurement produces
constexpr auto kTick = seconds(1);
constexpr auto kIdleLimit = seconds(10);

class SteadyCpuClock final : public CpuClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

CpuClock& steady_cpu_clock() {
  // Never destroyed: a detached watcher may still sleep on it while the process exits.
  static CpuClock* clock = new SteadyCpuClock;
  return *clock;
}

std::optional<CpuTimes> read_proc_stat() {
  std::ifstream in("/proc/stat", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parse_proc_stat(text.str());
}

bool start_detached(std::string name, std::function<void()> body) {
  try {
    base::spawn_named(std::move(name), std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

struct CpuWatch::State {
  CpuClock* clock = nullptr;
  std::function<std::optional<CpuTimes>()> sample;
  std::function<bool(std::string, std::function<void()>)> start_thread;

  std::mutex mutex;
  std::optional<CpuClock::time_point> last_query;  // absent: no watcher runs
  std::atomic<std::uint32_t> value{kNoValue};      // written by the watcher alone
};

namespace {

void watch(const std::shared_ptr<CpuWatch::State>& s) {
  std::optional<CpuTimes> previous = s->sample();
  for (;;) {
    s->clock->sleep_for(kTick);
    {
      std::lock_guard lock(s->mutex);
      const auto now = s->clock->now();
      // A clock that went backwards counts as no time passed.
      const bool idle =
          !s->last_query || (now > *s->last_query && now - *s->last_query > kIdleLimit);
      if (idle) {
        s->last_query.reset();
        s->value.store(kNoValue);
        return;
      }
    }
    const std::optional<CpuTimes> current = s->sample();
    if (previous && current)
      s->value.store(std::bit_cast<std::uint32_t>(cpu_busy_percent(*previous, *current)));
    if (current) previous = current;
  }
}

}  // namespace

CpuWatch::CpuWatch(CpuWatchOptions options) : state_(std::make_shared<State>()) {
  state_->clock = options.clock != nullptr ? options.clock : &steady_cpu_clock();
  state_->sample = options.sample ? std::move(options.sample) : read_proc_stat;
  state_->start_thread = options.start_thread ? std::move(options.start_thread) : start_detached;
}

// A running watcher keeps the state alive and ends on its own within its idle limit.
CpuWatch::~CpuWatch() = default;

std::optional<float> CpuWatch::usage_percent() {
  std::lock_guard lock(state_->mutex);
  if (!state_->last_query) {
    auto state = state_;
    if (!state_->start_thread("zorvik-cpu", [state] { watch(state); })) return std::nullopt;
  }
  state_->last_query = state_->clock->now();
  const std::uint32_t bits = state_->value.load();
  if (bits == kNoValue) return std::nullopt;
  return std::bit_cast<float>(bits);
}

std::optional<float> cpu_usage_percent() {
  // Never destroyed, for the same reason as the clock.
  static CpuWatch* watch = new CpuWatch();
  return watch->usage_percent();
}

}  // namespace zk::media
