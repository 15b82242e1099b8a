#include "zorvik/host/session/capture_thread.hpp"

#include <system_error>
#include <thread>

#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"
#include "zk/media/thread_priority.hpp"

namespace zorvik::host::session {

namespace {
constexpr std::string_view kTarget = "zorvik::host::session";
}  // namespace

bool JobHandover::hand_over(VideoJob job) {
  std::unique_lock lock(mutex_);
  if (receiver_gone_) return false;
  slot_ = std::move(job);
  changed_.notify_all();
  changed_.wait(lock, [&] { return !slot_ || receiver_gone_; });
  if (slot_) {
    slot_.reset();
    return false;
  }
  return true;
}

std::optional<VideoJob> JobHandover::take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return slot_.has_value() || sender_gone_; });
  if (!slot_) return std::nullopt;
  std::optional<VideoJob> job = std::move(slot_);
  slot_.reset();
  changed_.notify_all();
  return job;
}

void JobHandover::close_sender() {
  std::lock_guard lock(mutex_);
  sender_gone_ = true;
  changed_.notify_all();
}

void JobHandover::close_receiver() {
  std::lock_guard lock(mutex_);
  receiver_gone_ = true;
  changed_.notify_all();
}

std::shared_ptr<ThreadClock> thread_clock_of(const SessionSeams& seams) {
  return seams.thread_clock ? seams.thread_clock : steady_thread_clock();
}

zk::Status start_capture_thread(std::shared_ptr<VideoShared> video, FrameSender frames,
                                MessageSender messages, bool control_at_start,
                                std::shared_ptr<const SessionSeams> seams) {
  try {
    zk::base::spawn_named("zorvik-capture", [video = std::move(video), frames = std::move(frames),
                                             messages = std::move(messages), control_at_start,
                                             seams = std::move(seams)]() mutable {
      capture_thread_main(std::move(video), std::move(frames), std::move(messages),
                          control_at_start, std::move(seams));
    }).detach();
  } catch (const std::system_error& e) {
    return zk::fail(zk::os_error(e.code().value()));
  }
  return {};
}

void capture_thread_main(std::shared_ptr<VideoShared> video, FrameSender frames,
                         MessageSender messages, bool control_at_start,
                         std::shared_ptr<const SessionSeams> seams) {
  if (seams->raise_priority) zk::media::raise_thread_priority(zk::media::ThreadRole::Capture);
  VideoStats stats;
  JobHandover jobs;
  // The encode thread uses the statistics and the video queue sender of this thread, which
  // waits for it before letting them go.
  zk::base::NamedThread encoder;
  try {
    encoder = zk::base::spawn_named("zorvik-encode", [&] {
      video_encode_loop(*video, frames, jobs, stats, *seams);
      jobs.close_receiver();
    });
  } catch (const std::system_error& e) {
    zk::log::warn(kTarget, "cannot start the video encoder thread: {}",
                  zk::os_error(e.code().value()));
    return;
  }
  video_send_loop(*video, messages, control_at_start, jobs, stats, *seams);
  jobs.close_sender();
  encoder.join();
}

}  // namespace zorvik::host::session
