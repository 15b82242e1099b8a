// One recording of a session: the host's H.264 frames and Opus packets stored as they arrive,
// in one Matroska file per picture size. The recorder decides here, at once, what each frame
// and packet becomes; the writing happens on its "zorvik-record" thread.
#pragma once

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
#include "zk/base/unique_fd.hpp"
#include "zk/client/record/file_writer.hpp"

namespace zk::client::record {

inline constexpr std::size_t kRecordQueueLimit = 64 * 1024 * 1024;

struct RecordingStatus {
  std::filesystem::path path;
  std::chrono::steady_clock::duration elapsed{};
};

// What the window asks every frame: the file being written and since when. Kept apart from
// the recorder so that asking never waits for a frame being recorded.
class RecordingStatusCell {
 public:
  void set(std::filesystem::path path, std::optional<std::chrono::steady_clock::time_point> start);
  void clear();
  // Elapsed is zero while the start is unknown or ahead of `now`.
  std::optional<RecordingStatus> read(std::chrono::steady_clock::time_point now) const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::chrono::steady_clock::time_point> start_;
};

struct RecorderOptions {
  // Wraps each created file; unset: the file itself.
  std::function<std::unique_ptr<FileWriter>(base::UniqueFd)> open_file;
  // DateUTC of each file; unset: the system clock.
  std::function<std::chrono::system_clock::time_point()> utc_clock;
  // The time `stop` and a dropped recorder finish at; unset: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // Bytes of frames and packets waiting for the disk before the recording gives up.
  std::size_t queue_limit = kRecordQueueLimit;
  // Where the recorder publishes its file and start; unset: a cell of its own.
  std::shared_ptr<RecordingStatusCell> status;
};

class Recorder {
 public:
  // Creates the folder and the first file; nothing is written until a key frame comes.
  static Result<Recorder> start(const std::filesystem::path& folder, std::string stem,
                                RecorderOptions options = {});

  Recorder(Recorder&&) noexcept;
  Recorder& operator=(Recorder&&) noexcept;
  // Stops a recording that was not stopped (its files are finished), errors at debug level.
  ~Recorder();

  // One access unit in Annex-B form with its picture size, `now` when it arrived. An error when
  // the recording failed; it has been logged already.
  std::optional<Error> write_video(std::span<const std::uint8_t> data, std::uint32_t width,
                                   std::uint32_t height, std::chrono::steady_clock::time_point now);
  std::optional<Error> write_audio(std::uint32_t number, std::span<const std::uint8_t> data,
                                   std::chrono::steady_clock::time_point now);
  // The path of the first file, or what went wrong; only the first call stops.
  Result<std::filesystem::path> stop();
  // Ends the current file (its writing completes on the recording thread).
  std::optional<Error> finish(std::chrono::steady_clock::time_point now);
  // Records a write failure: logged, kept, the current file closed and listed as saved.
  std::optional<Error> fail(std::optional<Error> error);

  // Waiting for a usable key frame, and a second has passed since the last request (or none
  // was made): notes `now` as the request and answers true.
  bool keyframe_due(std::chrono::steady_clock::time_point now);
  bool waiting_for_picture() const;
  const std::filesystem::path& current_path() const;
  std::chrono::steady_clock::time_point now() const;

 private:
  struct State;
  explicit Recorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zk::client::record
