#include "zk/base/log.hpp"
#include "zk/media/downscale.hpp"
#include "zk/media/thread_priority.hpp"
#include "zk/media/video_encoder.hpp"
#include "zorvik/host/session/capture_thread.hpp"

namespace zorvik::host::session {

namespace tc = zk::proto::to_controller;

namespace {

constexpr std::string_view kTarget = "zorvik::host::session";
// Repeats asked for in a row after pictures that gave nothing.
constexpr unsigned kMostRepeats = 10;
constexpr std::uint32_t kStartBitrate = 4'000'000;
constexpr std::uint32_t kStartFrameRate = 30;

}  // namespace

void video_encode_loop(VideoShared& video, const FrameSender& frames, JobHandover& jobs,
                       VideoStats& stats, const SessionSeams& seams) {
  if (seams.raise_priority) zk::media::raise_thread_priority(zk::media::ThreadRole::Capture);
  const std::shared_ptr<ThreadClock> clock = thread_clock_of(seams);
  zk::media::VideoEncoderOptions options =
      seams.encoder_options ? seams.encoder_options() : zk::media::VideoEncoderOptions{};
  if (!options.clock) options.clock = [clock] { return clock->now(); };
  if (!options.software.clock) options.software.clock = options.clock;
  zk::media::VideoEncoder encoder(kStartBitrate, kStartFrameRate, video.prefer_hardware.load(),
                                  std::move(options));
  std::uint64_t frame_number = 0;
  unsigned unproductive = 0;
  while (auto job = jobs.take()) {
    encoder.set_rate(job->bitrate, job->frame_rate);
    if (job->keyframe) encoder.request_keyframe();

    const Instant scale_start = clock->now();
    zk::media::CapturedFrame picture{std::move(job->pixels), job->width, job->height};
    // Halved to the preset's width, and always to what the encoder takes.
    const std::uint32_t width = sent_width(picture.width, picture.height, job->width_limit);
    std::optional<zk::media::RowSpan> changed = job->changed_rows;
    if (width < picture.width) {
      const std::uint32_t full_width = picture.width;
      picture = zk::media::downscale_by_halving(picture, width);
      changed = halved_rows(changed, full_width, picture.width, picture.height);
    }
    const Instant encode_start = clock->now();
    auto encoded = encoder.encode(picture.pixels, picture.width, picture.height, changed);
    const Instant encode_end = clock->now();
    {
      std::lock_guard lock(stats.mutex);
      stats.scale += encode_start - scale_start;
      stats.encode += encode_end - encode_start;
    }
    if (!encoded) zk::log::warn(kTarget, "encode error: {:#}", encoded.error());
    if (!encoded || encoded->data.empty()) {
      if (++unproductive <= kMostRepeats) video.repeat_request = true;
      video.in_encoder.fetch_sub(1);
      continue;
    }
    unproductive = 0;
    {
      std::lock_guard lock(stats.mutex);
      ++stats.frames;
      stats.bytes += encoded->data.size();
    }
    const std::uint64_t number = ++frame_number;
    if (seams.trace) {
      job->trace.stamp(zk::media::TraceStep::kConvert, encoded->converted);
      job->trace.stamp(zk::media::TraceStep::kEncode, zk::media::TraceClock::now());
      for (std::size_t step = 0; step <= std::size_t(zk::media::TraceStep::kEncode); ++step) {
        const auto which = static_cast<zk::media::TraceStep>(step);
        if (job->trace.has(which)) seams.trace(number, which, job->trace[which]);
      }
    }
    video.ack.record_sent(number, clock->now());
    video.ack.last_sent = number;
    video.in_encoder.fetch_sub(1);
    tc::VideoFrame frame{job->display, picture.width & ~1u, picture.height & ~1u,
                         number,       encoded->keyframe,   std::move(encoded->data)};
    // Waits for room; a closed queue means the writer has stopped.
    if (!frames.push_wait(std::move(frame))) break;
  }
}

}  // namespace zorvik::host::session
