// The recorder slot of a session: at most one recording, its lock, and the status cell the
// window reads without that lock. The session's hooks and commands go through it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "zk/base/error.hpp"
#include "zk/client/record/recorder.hpp"

namespace zk::client::record {

class RecorderSlot {
 public:
  // Sends `ControllerToHost::RequestKeyframe`; called under the slot's lock, so it must not block.
  using RequestKeyframe = std::function<void()>;

  explicit RecorderSlot(RecorderOptions options = {});

  // Starts a recording in the folder under the stem: "already recording to {}" while one runs.
  // Asks for a key frame at once.
  Result<std::filesystem::path> start(const std::filesystem::path& folder, std::string stem,
                                      const RequestKeyframe& request_keyframe);

  // A received frame or packet for the running recording, if any. An error means the recording
  // failed and must be stopped; otherwise a key frame is asked for while the recording waits
  // for one (at most once a second).
  std::optional<Error> record_video(std::span<const std::uint8_t> data, std::uint32_t width,
                                    std::uint32_t height, std::chrono::steady_clock::time_point now,
                                    const RequestKeyframe& request_keyframe);
  std::optional<Error> record_audio(std::uint32_t number, std::span<const std::uint8_t> data,
                                    std::chrono::steady_clock::time_point now,
                                    const RequestKeyframe& request_keyframe);

  // Takes the recording out and stops it: nothing when none runs.
  std::optional<Result<std::filesystem::path>> stop();
  // Takes the recording out and leaves its stop, which may wait for much data to reach the disk,
  // to a thread of its own that hands the outcome to `done`: false when none runs. Until then
  // the status shows none and a new start says "the last recording is still being saved".
  bool stop_later(std::function<void(Result<std::filesystem::path>)> done);

  std::optional<RecordingStatus> status(std::chrono::steady_clock::time_point now) const;
  bool running() const;
  // The clock recordings read when nothing hands them a time.
  std::chrono::steady_clock::time_point now() const;

 private:
  RecorderOptions options_;
  std::shared_ptr<RecordingStatusCell> status_ = std::make_shared<RecordingStatusCell>();
  mutable std::mutex mutex_;
  std::optional<Recorder> recorder_;
  // Recordings being finished by their own threads.
  std::shared_ptr<std::atomic<int>> finishing_ = std::make_shared<std::atomic<int>>(0);
};

// What a recording hook tells the window after a failed write: "The recording stopped: {:#}"
// with the stop's error when stopping failed (as it always does after a write failure), else
// the write error.
std::string recording_stopped_notice(const Error& write_error,
                                     const std::optional<Result<std::filesystem::path>>& stopped);

// What the end of a session tells the window about a recording still running then: "The
// recording was saved to {}", "The recording could not be saved: {:#}", or nothing when none ran.
std::optional<std::string> session_end_recording_notice(
    const std::optional<Result<std::filesystem::path>>& stopped);

}  // namespace zk::client::record
