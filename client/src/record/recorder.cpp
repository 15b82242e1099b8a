#include "zk/client/record/recorder.hpp"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "record_worker.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zk/client/record/capture_files.hpp"
#include "zk/client/record/h264_units.hpp"
#include "zk/client/record/mkv_writer.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::client::record {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using media::whole_ms_since;

void RecordingStatusCell::set(fs::path path, std::optional<Clock::time_point> start) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
  start_ = start;
}

void RecordingStatusCell::clear() {
  std::lock_guard lock(mutex_);
  path_.reset();
  start_.reset();
}

std::optional<RecordingStatus> RecordingStatusCell::read(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!path_) return std::nullopt;
  RecordingStatus status{*path_, {}};
  if (start_ && *start_ < now) status.elapsed = now - *start_;
  return status;
}

struct Recorder::State {
  RecorderOptions options;
  std::unique_ptr<detail::RecordWorker> worker;

  std::unique_ptr<FileWriter> file;  // the current file while it waits for its first picture
  bool writing = false;              // the current file has its header
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::pair<std::uint32_t, std::uint64_t>> sound_timing;
  Clock::time_point file_start{};
  fs::path folder;
  std::string stem;
  fs::path first_path;
  fs::path current_path;
  std::vector<fs::path> saved;
  std::vector<std::vector<std::uint8_t>> pps;
  std::optional<std::vector<std::uint8_t>> sps;
  std::optional<std::string> failure;
  std::optional<Clock::time_point> recording_start;
  std::optional<Clock::time_point> keyframe_request;
  bool stopped = false;

  Clock::time_point now() const { return options.clock ? options.clock() : Clock::now(); }

  void publish() { options.status->set(current_path, recording_start); }

  bool in_saved(const fs::path& path) const {
    return std::find(saved.begin(), saved.end(), path) != saved.end();
  }

  Error fail_with(Error error) {
    zk::log::warn(kRecordTarget, "recording to {} failed: {:#}", current_path.string(), error);
    failure = error.chained_text();
    if (writing) {
      writing = false;
      saved.push_back(current_path);
      worker->abandon();
    }
    return error;
  }

  // A failure the recording thread met, possibly in a file finished earlier.
  Error fail_from_worker(detail::WorkerFailure f) {
    zk::log::warn(kRecordTarget, "recording to {} failed: {:#}", f.path.string(), f.error);
    if (!failure) failure = f.error.chained_text();
    if (!f.listed) std::erase(saved, f.path);
    if (writing) {
      writing = false;
      if (f.listed && f.path == current_path && !in_saved(current_path)) {
        saved.push_back(current_path);
      }
      worker->abandon();
    }
    return std::move(f.error);
  }

  std::optional<Error> worker_failure() {
    if (auto f = worker->take_failure()) return fail_from_worker(std::move(*f));
    return std::nullopt;
  }

  std::unique_ptr<FileWriter> wrap(base::UniqueFd fd) {
    return options.open_file ? options.open_file(std::move(fd)) : fd_file_writer(std::move(fd));
  }

  void finish(Clock::time_point at) {
    if (!writing) return;
    writing = false;
    saved.push_back(current_path);
    worker->push(detail::RecordWorker::Finish{whole_ms_since(file_start, at)});
  }

  std::optional<Error> block(std::uint8_t track, std::uint64_t timecode, bool keyframe,
                             std::vector<std::uint8_t> payload) {
    if (!worker->push_block({track, timecode, keyframe, std::move(payload)})) {
      return fail_with(Error::from_text("the disk is not keeping up"));
    }
    return std::nullopt;
  }
};

Recorder::Recorder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Recorder::Recorder(Recorder&&) noexcept = default;
Recorder& Recorder::operator=(Recorder&&) noexcept = default;

Recorder::~Recorder() {
  if (!state_) return;
  if (!state_->stopped) {
    if (auto stopped = stop(); !stopped) {
      zk::log::debug(kRecordTarget, "recording: {:#}", stopped.error());
    }
  }
}

Result<Recorder> Recorder::start(const fs::path& folder, std::string stem,
                                 RecorderOptions options) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return zk::fail(os_error(ec.value()).context(errors::cannot_create_context(folder)));
  auto created = create_unique_file(folder, stem, "mkv");
  if (!created) {
    return zk::fail(
        std::move(created.error()).context(errors::cannot_create_file_in_context(folder)));
  }
  auto worker = detail::RecordWorker::start(options.queue_limit);
  if (!worker) {
    created->fd.reset();
    ::unlink(created->path.c_str());
    return zk::fail(std::move(worker.error()));
  }
  zk::log::info(kRecordTarget, "recording to {}", created->path.string());

  auto state = std::make_unique<State>();
  state->options = std::move(options);
  if (!state->options.status) state->options.status = std::make_shared<RecordingStatusCell>();
  state->worker = std::move(*worker);
  state->file = state->wrap(std::move(created->fd));
  state->folder = folder;
  state->stem = std::move(stem);
  state->first_path = created->path;
  state->current_path = created->path;
  state->publish();
  return Recorder(std::move(state));
}

std::optional<Error> Recorder::write_video(std::span<const std::uint8_t> data, std::uint32_t width,
                                           std::uint32_t height, Clock::time_point now) {
  State& s = *state_;
  if (s.stopped || s.failure) return std::nullopt;
  if (auto failed = s.worker_failure()) return failed;

  const std::vector<Bytes> units = split_nal_units(data);
  bool keyframe = false;
  std::vector<std::vector<std::uint8_t>> pps;
  for (Bytes unit : units) {
    switch (nal_type(unit)) {
      case 5:
        keyframe = true;
        break;
      case 7:
        s.sps.emplace(unit.begin(), unit.end());
        break;
      case 8:
        pps.emplace_back(unit.begin(), unit.end());
        break;
      default:
        break;
    }
  }
  if (!pps.empty()) s.pps = std::move(pps);

  if (s.writing && (width != s.width || height != s.height)) {
    zk::log::info(kRecordTarget,
                  "recording: the picture is now {}x{} (was {}x{}); continuing in a new file",
                  width, height, s.width, s.height);
    s.finish(now);
    auto created = create_unique_file(s.folder, s.stem, "mkv");
    if (!created) {
      return s.fail_with(
          std::move(created.error()).context(errors::cannot_create_file_in_context(s.folder)));
    }
    s.current_path = std::move(created->path);
    s.file = s.wrap(std::move(created->fd));
    s.publish();
  }

  if (!s.writing) {
    if (!s.sps || s.pps.empty() || !keyframe || !s.file) return std::nullopt;
    const auto date =
        s.options.utc_clock ? s.options.utc_clock() : std::chrono::system_clock::now();
    s.worker->push(detail::RecordWorker::StartFile{std::move(s.file), s.current_path, *s.sps, s.pps,
                                                   s.stem, width, height, date});
    s.writing = true;
    s.width = width;
    s.height = height;
    s.sound_timing.reset();
    s.file_start = now;
    if (!s.recording_start) s.recording_start = now;
    s.keyframe_request.reset();
    s.publish();
  }

  return s.block(kVideoTrack, whole_ms_since(s.file_start, now), keyframe,
                 length_prefixed_nals(units));
}

std::optional<Error> Recorder::write_audio(std::uint32_t number, std::span<const std::uint8_t> data,
                                           Clock::time_point now) {
  State& s = *state_;
  if (s.stopped || s.failure) return std::nullopt;
  if (auto failed = s.worker_failure()) return failed;
  if (!s.writing) return std::nullopt;

  const std::uint64_t clock = whole_ms_since(s.file_start, now);
  std::uint64_t time = clock;
  if (s.sound_timing) {
    const auto [previous, previous_time] = *s.sound_timing;
    const std::uint32_t step = number - previous;
    if (step >= 1 && step <= 50) {
      const std::uint64_t t = previous_time + 20 * std::uint64_t{step};
      // In step with the clock either way: ahead of it as much as behind it snaps back.
      const std::uint64_t apart = clock > t ? clock - t : t - clock;
      if (apart <= 150) time = t;
    }
  }
  s.sound_timing.emplace(number, time);
  return s.block(kSoundTrack, time, true, std::vector<std::uint8_t>(data.begin(), data.end()));
}

std::optional<Error> Recorder::finish(Clock::time_point now) {
  state_->finish(now);
  return std::nullopt;
}

std::optional<Error> Recorder::fail(std::optional<Error> error) {
  if (!error) return std::nullopt;
  return state_->fail_with(std::move(*error));
}

Result<fs::path> Recorder::stop() {
  State& s = *state_;
  if (s.stopped) return zk::fail(Error::from_text("the recording was already stopped"));
  s.stopped = true;
  const Clock::time_point now = s.now();
  s.finish(now);
  if (s.file) {
    s.file.reset();
    ::unlink(s.current_path.c_str());
  }
  // After a failure the thread only closes files; a disk that hangs must not hang the stop.
  if (!s.failure) {
    s.worker->drain();
    (void)s.worker_failure();
  }
  s.options.status->clear();

  auto joined = [&] {
    std::string text;
    for (const fs::path& p : s.saved) {
      if (!text.empty()) text += ", ";
      text += p.string();
    }
    return text;
  };
  if (!s.saved.empty() && !s.failure) {
    const float seconds = s.recording_start && *s.recording_start < now
                              ? std::chrono::duration<float>(now - *s.recording_start).count()
                              : 0.0f;
    zk::log::info(kRecordTarget, "recording saved: {} ({:.0f}s, {} kB)", joined(), seconds,
                  s.worker->total_bytes() / 1000);
    return s.first_path;
  }
  if (!s.saved.empty()) {
    return zk::fail(
        Error::format("the recording stopped early ({}); {} has what was recorded until then",
                      *s.failure, joined()));
  }
  if (!s.failure) {
    return zk::fail(
        Error::from_text("nothing was recorded: no picture came from the remote computer"));
  }
  return zk::fail(Error::format("the recording failed: {}", *s.failure));
}

bool Recorder::waiting_for_picture() const {
  return !state_->writing && !state_->stopped && !state_->failure;
}

bool Recorder::keyframe_due(Clock::time_point now) {
  State& s = *state_;
  if (!waiting_for_picture()) return false;
  if (s.keyframe_request && now < *s.keyframe_request + std::chrono::seconds(1)) return false;
  s.keyframe_request = now;
  return true;
}

const fs::path& Recorder::current_path() const {
  return state_->current_path;
}

Clock::time_point Recorder::now() const {
  return state_->now();
}

}  // namespace zk::client::record
