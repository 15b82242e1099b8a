// The window's screenshot and recording commands on the session handle.
#include <span>

#include "zk/client/client_session.hpp"
#include "zk/client/record/capture_files.hpp"
#include "zk/client/record/screenshot_png.hpp"

namespace zk::client {

namespace fs = std::filesystem;

std::optional<Picture> ClientSession::current_picture() const {
  // The one nesting of the picture slots: last, then latest.
  auto last = shared->last_picture.lock();
  if (*last) return *last;
  return shared->latest_picture.get();
}

Result<fs::path> ClientSession::save_screenshot(const fs::path& folder,
                                                std::string_view name) const {
  const std::optional<Picture> picture = current_picture();
  if (!picture) return fail(Error::from_text("no picture yet"));
  std::span<const std::uint8_t> pixels;
  if (picture->pixels) pixels = *picture->pixels;
  return record::save_png(picture->width, picture->height, pixels, folder,
                          record::capture_file_stem(name));
}

Result<fs::path> ClientSession::start_recording(const fs::path& folder,
                                                std::string_view name) const {
  // The queue is unbounded, so the key frame request may go out under the recorder's lock.
  auto path = shared->recorder.start(folder, record::capture_file_stem(name),
                                     [this] { outgoing.push(proto::to_host::RequestKeyframe{}); });
  if (!path) return path;
  auto request = shared->sound_request.lock();
  request->recording_wants_sound = true;
  // Straight onto the queue, not through send: the user's choice (off) stays as it was.
  if (request->bitrate == 0) outgoing.push(proto::to_host::SetSound{kRecordingSoundBitrate});
  return path;
}

std::optional<record::RecordingStatus> ClientSession::recording_status() const {
  return shared->recorder.status(shared->recorder.now());
}

bool ClientSession::stop_recording(Wake wake) const {
  const bool stopping = shared->recorder.stop_later(
      [target = shared, wake = std::move(wake)](Result<fs::path> stopped) {
        if (auto notice = record::session_end_recording_notice(std::move(stopped)))
          target->push_event(events::Notice{std::move(*notice)});
        if (wake) wake();
      });
  if (stopping) shared->end_recording_sound(&outgoing);
  return stopping;
}

}  // namespace zk::client
