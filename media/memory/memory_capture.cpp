#include "zk/media/memory_capture.hpp"

namespace zk::media {

namespace {

Error failure_of(const std::string& text, const std::optional<std::string>& cause) {
  if (!cause) return Error::from_text(text);
  return Error::from_text(*cause).context(text);
}

class ScriptedDuplication final : public DesktopDuplication {
 public:
  ScriptedDuplication(std::shared_ptr<DuplicationScript> script, ManualCaptureClock* clock)
      : script_(std::move(script)), clock_(clock) {}

  Result<DuplicationFrame> acquire(std::chrono::milliseconds wait) override {
    script_->waits.push_back(wait);
    if (script_->frames.empty()) {
      if (clock_ != nullptr) clock_->advance(wait);
      return DuplicationFrame{};
    }
    auto next = std::move(script_->frames.front());
    script_->frames.pop_front();
    return next;
  }

  bool wakes_at_changes() const override { return script_->wakes_at_changes; }

  Status remake() override {
    ++script_->remake_calls;
    if (script_->remakes.empty()) return {};
    auto next = std::move(script_->remakes.front());
    script_->remakes.pop_front();
    return next;
  }

 private:
  std::shared_ptr<DuplicationScript> script_;
  ManualCaptureClock* clock_;
};

}  // namespace

Result<std::vector<MonitorInfo>> MemoryDisplaySource::monitors() {
  if (failure) return fail(failure_of(*failure, failure_cause));
  return list;
}

void ManualCaptureClock::sleep_for(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  now_ += duration;
  slept_ += duration;
}

Result<CapturedFrame> MemoryCaptureBackend::poll(const MonitorInfo&) {
  ++screen_->polls;
  if (screen_->poll_failure) {
    return fail(failure_of(*screen_->poll_failure, screen_->poll_failure_cause));
  }
  if (!screen_->picture) return fail(Error::from_text("Get RGBA data failed"));
  return *screen_->picture;
}

Result<std::unique_ptr<DesktopDuplication>> MemoryCaptureBackend::duplicate(const MonitorInfo&) {
  if (!screen_->script) return fail(Error::from_text(screen_->duplicate_failure));
  return std::unique_ptr<DesktopDuplication>(
      std::make_unique<ScriptedDuplication>(screen_->script, screen_->clock));
}

}  // namespace zk::media
