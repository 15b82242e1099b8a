// A host session's video: the "zorvik-capture" thread paces capture by the allowed frame rate,
// follows the displays, runs rate control and keeps a window of unacknowledged frames; beside it
// the "zorvik-encode" thread scales and encodes each picture and queues it for the writer. The
// two meet for every picture through a hand-over that stores nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/frame_trace.hpp"
#include "zorvik/host/session/session_io.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/session/video_shared.hpp"

namespace zorvik::host::session {

// Counters of the two video threads, read and cleared by the statistics line every 10 s.
struct VideoStats {
  std::mutex mutex;
  Duration capture_wait{};
  Duration scale{};
  Duration encode{};
  Duration encoder_wait{};
  Duration controller_wait{};
  std::uint64_t bytes = 0;
  std::uint32_t frames = 0;
  std::uint32_t unchanged = 0;
};

// One picture from the send loop for the encode loop.
struct VideoJob {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t display = 0;
  std::uint32_t width_limit = kNoWidthLimit;
  std::uint32_t bitrate = 0;
  std::uint32_t frame_rate = 0;
  bool keyframe = false;
  // The damage and capture stamps so far.
  zk::media::FrameTrace trace;
  // The rows that differ from the previous job's picture; none when not known.
  std::optional<zk::media::RowSpan> changed_rows;
};

// A hand-over of capacity zero: a job is handed over only when the encode thread takes it.
class JobHandover {
 public:
  // Blocks until the job is taken; false (and the job dropped) once the encode thread is gone.
  bool hand_over(VideoJob job);
  // The next job; nothing once the send loop is gone.
  std::optional<VideoJob> take();
  void close_sender();
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<VideoJob> slot_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

// Starts "zorvik-capture", which runs capture_thread_main and is never joined: it ends with the
// stop flag of `video`. Fails when the thread cannot be started.
zk::Status start_capture_thread(std::shared_ptr<VideoShared> video, FrameSender frames,
                                MessageSender messages, bool control_at_start,
                                std::shared_ptr<const SessionSeams> seams);

void capture_thread_main(std::shared_ptr<VideoShared> video, FrameSender frames,
                         MessageSender messages, bool control_at_start,
                         std::shared_ptr<const SessionSeams> seams);

// The body of "zorvik-encode".
void video_encode_loop(VideoShared& video, const FrameSender& frames, JobHandover& jobs,
                       VideoStats& stats, const SessionSeams& seams);

// The send loop on the capture thread; returns when the stop flag is set or the encode thread
// is gone.
void video_send_loop(VideoShared& video, const MessageSender& messages, bool control_at_start,
                     JobHandover& jobs, VideoStats& stats, const SessionSeams& seams);

std::shared_ptr<ThreadClock> thread_clock_of(const SessionSeams& seams);

}  // namespace zorvik::host::session
