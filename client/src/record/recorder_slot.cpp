#include "zk/client/record/recorder_slot.hpp"

#include <system_error>

#include <fmt/format.h>

#include "zk/base/thread_name.hpp"

namespace zk::client::record {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

RecorderSlot::RecorderSlot(RecorderOptions options) : options_(std::move(options)) {
  if (options_.status) status_ = options_.status;
  options_.status = status_;
}

Result<fs::path> RecorderSlot::start(const fs::path& folder, std::string stem,
                                     const RequestKeyframe& request_keyframe) {
  std::lock_guard lock(mutex_);
  if (recorder_) {
    return fail(Error::format("already recording to {}", recorder_->current_path().string()));
  }
  // It would share the status the finishing one clears when it is done.
  if (finishing_->load() > 0) {
    return fail(Error::from_text("the last recording is still being saved; try again in a moment"));
  }
  auto recorder = Recorder::start(folder, std::move(stem), options_);
  if (!recorder) return fail(std::move(recorder.error()));
  if (recorder->keyframe_due(recorder->now()) && request_keyframe) request_keyframe();
  recorder_.emplace(std::move(*recorder));
  return recorder_->current_path();
}

std::optional<Error> RecorderSlot::record_video(std::span<const std::uint8_t> data,
                                                std::uint32_t width, std::uint32_t height,
                                                Clock::time_point now,
                                                const RequestKeyframe& request_keyframe) {
  std::lock_guard lock(mutex_);
  if (!recorder_) return std::nullopt;
  if (auto error = recorder_->write_video(data, width, height, now)) return error;
  if (recorder_->keyframe_due(now) && request_keyframe) request_keyframe();
  return std::nullopt;
}

std::optional<Error> RecorderSlot::record_audio(std::uint32_t number,
                                                std::span<const std::uint8_t> data,
                                                Clock::time_point now,
                                                const RequestKeyframe& request_keyframe) {
  std::lock_guard lock(mutex_);
  if (!recorder_) return std::nullopt;
  if (auto error = recorder_->write_audio(number, data, now)) return error;
  if (recorder_->keyframe_due(now) && request_keyframe) request_keyframe();
  return std::nullopt;
}

std::optional<Result<fs::path>> RecorderSlot::stop() {
  std::optional<Recorder> recorder;
  {
    std::lock_guard lock(mutex_);
    recorder.swap(recorder_);
  }
  if (!recorder) return std::nullopt;
  return recorder->stop();
}

bool RecorderSlot::stop_later(std::function<void(Result<fs::path>)> done) {
  std::optional<Recorder> recorder;
  {
    std::lock_guard lock(mutex_);
    recorder.swap(recorder_);
    if (!recorder) return false;
    finishing_->fetch_add(1);
  }
  status_->clear();
  struct Finish {
    Recorder recorder;
    std::function<void(Result<fs::path>)> done;
    std::shared_ptr<std::atomic<int>> finishing;
    void operator()() {
      auto stopped = recorder.stop();
      finishing->fetch_sub(1);
      done(std::move(stopped));
    }
  };
  auto finish = std::make_shared<Finish>(Finish{std::move(*recorder), std::move(done), finishing_});
  try {
    base::spawn_named("zorvik-record-stop", [finish] { (*finish)(); }).detach();
  } catch (const std::system_error&) {
    // No thread for it: the caller waits, and nothing is lost.
    (*finish)();
  }
  return true;
}

std::optional<RecordingStatus> RecorderSlot::status(Clock::time_point now) const {
  return status_->read(now);
}

bool RecorderSlot::running() const {
  std::lock_guard lock(mutex_);
  return recorder_.has_value();
}

Clock::time_point RecorderSlot::now() const {
  return options_.clock ? options_.clock() : Clock::now();
}

std::string recording_stopped_notice(const Error& write_error,
                                     const std::optional<Result<fs::path>>& stopped) {
  if (stopped && !*stopped) return fmt::format("The recording stopped: {:#}", stopped->error());
  return fmt::format("The recording stopped: {:#}", write_error);
}

std::optional<std::string> session_end_recording_notice(
    const std::optional<Result<fs::path>>& stopped) {
  if (!stopped) return std::nullopt;
  if (*stopped) return fmt::format("The recording was saved to {}", (*stopped)->string());
  return fmt::format("The recording could not be saved: {:#}", stopped->error());
}

}  // namespace zk::client::record
