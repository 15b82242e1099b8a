// The send loop of the capture thread. Each pass: the stop flag, the elevated-window check, the
// keep-awake renewal, the input desktop, the display watch, the capturer, the pointer, the
// preset and rate control, the statistics, the window of unacknowledged frames, and one capture,
// paced by the frame rate, handed to the encoder.
#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "session_parts.hpp"
#include "zk/base/log.hpp"
#include "zk/media/input_desktop.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zorvik/host/session/capture_thread.hpp"

namespace zorvik::host::session {

namespace tc = zk::proto::to_controller;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kTarget = "zorvik::host::session";

constexpr Duration kElevatedCheckEvery = 2s;
constexpr Duration kElevatedNoticeAgain = 12s;
constexpr Duration kDesktopCheckEvery = 250ms;
constexpr Duration kDisplayCheckEvery = 2s;
constexpr Duration kStatisticsEvery = 10s;
constexpr Duration kUnacknowledgedLimit = 3s;
constexpr Duration kWindowFullPause = 4ms;
constexpr Duration kOpenRetry = 3s;
constexpr Duration kCaptureErrorPause = 500ms;
constexpr Duration kAfterKeepAwake = 400ms;

// Time from `from` to `to`; none when the clock reads earlier.
Duration since(Instant from, Instant to) {
  return to > from ? to - from : Duration::zero();
}

double seconds(Duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string sizes_text(const std::vector<zk::media::DisplayInfo>& displays) {
  std::vector<std::string> sizes;
  for (const auto& d : displays)
    sizes.push_back(fmt::format("{}x{}", d.width, d.height));
  return fmt::format("{}", fmt::join(sizes, ", "));
}

bool same_displays(const std::vector<zk::media::DisplayInfo>& a,
                   const std::vector<zk::media::DisplayInfo>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.index == y.index && x.width == y.width && x.height == y.height &&
           x.primary == y.primary && x.name == y.name;
  });
}

class SendLoop {
 public:
  SendLoop(VideoShared& video, const MessageSender& messages, bool control_at_start,
           JobHandover& jobs, VideoStats& stats, const SessionSeams& seams)
      : video_(video),
        messages_(messages),
        control_at_start_(control_at_start),
        jobs_(jobs),
        stats_(stats),
        seams_(seams),
        clock_(thread_clock_of(seams)),
        capture_clock_(clock_),
        follower_(seams.desktops ? seams.desktops() : nullptr),
        rate_(clock_->now(), [](std::string_view line) { zk::log::debug(kTarget, "{}", line); }),
        estimator_(clock_->now()) {}

  void run() {
    set_up();
    while (pass()) {
    }
    // The display may sleep again once the guard is gone; the follower lets go of its desktop.
    capturer_.reset();
  }

 private:
  void set_up() {
    const Instant start = clock_->now();
    last_elevated_check_ = start - 60s;
    last_desktop_check_ = start - 1s;
    next_due_ = start - 1s;
    awake_ = seams_.keep_awake ? seams_.keep_awake() : zk::media::KeepAwake{};
    clock_->block_for(kAfterKeepAwake);
    const Instant now = clock_->now();
    (void)awake_.renew_if_due(now);
    last_statistics_ = now;
    last_change_ = now;
    last_display_check_ = now;
    rate_ = RateStep(now, [](std::string_view line) { zk::log::debug(kTarget, "{}", line); });
    estimator_ = RateEstimator(now);
  }

  void notice(std::string text) { (void)messages_.push(tc::Notice{std::move(text)}); }

  // One pass; false when the loop ends.
  bool pass() {
    if (video_.stop.load()) return false;
    Instant now = clock_->now();
    if (control_at_start_) check_elevated(now);
    (void)awake_.renew_if_due(now);
    std::uint32_t selected = video_.selected_display.load();

    if (!follow_desktop(now) && !secure_desktop_) {
      if (!watch_displays(now, selected)) return true;
    }
    if (!open_capturer(selected)) return true;

    const bool relative = video_.relative_pointer.load();
    if (relative != capturer_->draw_pointer()) {
      zk::log::debug(kTarget, "pointer in the picture: {}", relative);
      capturer_->set_draw_pointer(relative);
    }

    const VideoPreset preset = video_preset(video_.quality.load());
    const std::uint32_t limit = video_.frame_rate_limit.load();
    const std::uint64_t rtt = video_.ack.round_trip_ms.load();
    if (rate_.due(now)) {
      Duration wait_total;
      {
        std::lock_guard lock(stats_.mutex);
        wait_total = stats_.controller_wait;
      }
      (void)rate_.run(
          estimator_, now, std::chrono::duration_cast<std::chrono::nanoseconds>(wait_total),
          video_.ack.acknowledged.load(), rtt, limit, preset.frame_rate, preset.bitrate);
    }
    const std::uint32_t frame_rate = rate_frame_rate(estimator_.level, limit, preset.frame_rate);
    const std::uint32_t bitrate = rate_bitrate(estimator_.level, preset.bitrate);
    const std::chrono::milliseconds interval = frame_interval(frame_rate);
    const std::uint32_t window = unacknowledged_window(frame_rate, rtt);

    if (since(last_statistics_, now) >= kStatisticsEvery)
      statistics(now, bitrate, frame_rate, rtt, window);

    if (window_full(now, window)) return true;
    return capture(now, preset, bitrate, frame_rate, interval);
  }

  void check_elevated(Instant now) {
    if (since(last_elevated_check_, now) <= kElevatedCheckEvery) return;
    last_elevated_check_ = now;
    std::optional<std::string> program =
        seams_.elevated_program ? seams_.elevated_program() : std::nullopt;
    if (!program) {
      elevated_notice_.reset();
      return;
    }
    if (elevated_notice_ && since(*elevated_notice_, now) <= kElevatedNoticeAgain) return;
    elevated_notice_ = now;
    zk::log::warn(kTarget,
                  "input is blocked: an elevated window ({}) has the focus and this host is not "
                  "elevated",
                  *program);
    notice(fmt::format(
        "Your mouse and keyboard are being ignored: an administrator window ({}) is active on the "
        "remote computer, and Zorvik there runs without administrator rights. Install the Zorvik "
        "background service on it (zorvik install) to control such windows.",
        *program));
  }

  // True when the desktop check sends the pass straight to the capturer.
  bool follow_desktop(Instant now) {
    if (since(last_desktop_check_, now) < kDesktopCheckEvery) return false;
    last_desktop_check_ = now;
    std::optional<zk::media::DesktopKind> kind = follower_.follow();
    if (!kind) return false;
    using Tag = zk::media::DesktopKind::Tag;
    switch (kind->tag) {
      case Tag::Secure:
        zk::log::info(kTarget, "the secure desktop ({}) has the input: showing it", kind->name);
        capturer_.reset();
        notice("An administrator prompt or the sign-in screen is open on the remote computer.");
        secure_desktop_ = true;
        return true;
      case Tag::Unreachable:
        zk::log::info(kTarget,
                      "a secure desktop has the input and cannot be shown (not running as the "
                      "system)");
        notice(
            "An administrator prompt or the sign-in screen is open on the remote computer, and "
            "Zorvik cannot show or answer it there: that needs Zorvik's background service "
            "(unattended access). Someone at the computer can answer it.");
        return false;
      case Tag::Normal:
        if (!secure_desktop_) return false;
        zk::log::info(kTarget, "back on the normal desktop");
        capturer_.reset();
        secure_desktop_ = false;
        return true;
    }
    return false;
  }

  zk::media::DisplaySource* display_source() {
    if (!displays_ && seams_.open_displays) {
      if (auto opened = seams_.open_displays()) displays_ = std::move(*opened);
    }
    return displays_.get();
  }

  // False when the pass ends here (no capturer after a change of the displays).
  bool watch_displays(Instant now, std::uint32_t& selected) {
    if (!capturer_) return true;
    if (since(last_display_check_, now) < kDisplayCheckEvery) return true;
    last_display_check_ = now;
    zk::media::DisplaySource* source = display_source();
    if (source == nullptr) return true;
    auto listed = zk::media::list_displays(*source);
    if (!listed) {
      // A connection that failed is made again at the next check.
      displays_.reset();
      return true;
    }
    if (!remembered_) {
      remembered_ = std::move(*listed);
      return true;
    }
    if (same_displays(*remembered_, *listed)) return true;

    const Rect rect = video_.capture_rect();
    const bool present = capture_display_ && *capture_display_ < listed->size();
    const bool restart = !present || (*listed)[*capture_display_].width != rect.width ||
                         (*listed)[*capture_display_].height != rect.height;
    zk::log::info(kTarget, "the displays changed: [{}]", sizes_text(*listed));
    selected = present ? *capture_display_ : 0;
    video_.selected_display = selected;
    (void)messages_.push(tc::DisplayList{wire_displays(*listed), selected});
    if (auto bounds = zk::media::virtual_screen_bounds(*source)) video_.set_pending_bounds(*bounds);
    if (restart) {
      zk::log::info(kTarget, "display {} has a new size: restarting the capture",
                    capture_display_.value_or(0));
      capturer_.reset();
    }
    remembered_ = std::move(*listed);
    return capturer_.has_value();
  }

  // False when no capturer could be opened (after the 3 s pause).
  bool open_capturer(std::uint32_t selected) {
    if (capturer_ && capture_display_ == selected) return true;
    capturer_.reset();
    zk::Result<zk::media::ScreenCapturer> opened = open(selected);
    if (!opened) {
      zk::log::warn(kTarget, "screen capture failed: {:#}", opened.error());
      notice(fmt::format("Screen capture failed on the remote computer: {:#}", opened.error()));
      clock_->block_for(kOpenRetry);
      return false;
    }
    capturer_.emplace(std::move(*opened));
    capture_display_ = selected;
    video_.set_capture_rect(zk::media::monitor_rect(capturer_->monitor()));
    video_.keyframe_request = true;
    return true;
  }

  zk::Result<zk::media::ScreenCapturer> open(std::uint32_t selected) {
    if (!seams_.open_capture) return zk::fail(zk::Error::from_text("no screen capture here"));
    auto backend = seams_.open_capture();
    if (!backend) return zk::fail(std::move(backend.error()));
    zk::media::CaptureOptions options;
    options.clock = &capture_clock_;
    return zk::media::ScreenCapturer::open_with(std::move(*backend), selected, secure_desktop_,
                                                std::move(options));
  }

  void statistics(Instant now, std::uint32_t bitrate, std::uint32_t frame_rate, std::uint64_t rtt,
                  std::uint32_t window) {
    VideoStats taken_counts;
    {
      std::lock_guard lock(stats_.mutex);
      taken_counts.capture_wait = std::exchange(stats_.capture_wait, {});
      taken_counts.scale = std::exchange(stats_.scale, {});
      taken_counts.encode = std::exchange(stats_.encode, {});
      taken_counts.encoder_wait = std::exchange(stats_.encoder_wait, {});
      taken_counts.controller_wait = std::exchange(stats_.controller_wait, {});
      taken_counts.bytes = std::exchange(stats_.bytes, 0);
      taken_counts.frames = std::exchange(stats_.frames, 0);
      taken_counts.unchanged = std::exchange(stats_.unchanged, 0);
    }
    const double span = std::max(seconds(since(last_statistics_, now)), 1e-9);
    const double per_frame = std::max<std::uint32_t>(taken_counts.frames, 1);
    zk::log::debug(
        kTarget,
        "video: {:.1f} fps, {:.0f} kbit/s (aiming at {:.0f} kbit/s, {} fps); per frame: capture "
        "wait {:.1f} ms, scale {:.1f} ms, encode {:.1f} ms; {} unchanged captures, waited {:.1f}s "
        "for the encoder, {:.1f}s for the controller; frame round trip {} ms, window {}",
        taken_counts.frames / span, static_cast<double>(taken_counts.bytes) * 8.0 / 1000.0 / span,
        bitrate / 1000.0, frame_rate, seconds(taken_counts.capture_wait) * 1000.0 / per_frame,
        seconds(taken_counts.scale) * 1000.0 / per_frame,
        seconds(taken_counts.encode) * 1000.0 / per_frame, taken_counts.unchanged,
        seconds(taken_counts.encoder_wait), seconds(taken_counts.controller_wait), rtt, window);
    last_statistics_ = now;
    rate_.wait_total_reset();
  }

  // True when the window of unacknowledged frames is full and the pass ends here.
  bool window_full(Instant now, std::uint32_t window) {
    // Pictures still in the encoder count too: they are frames on their way. Read first: the
    // encoder numbers a frame before it lets go of the picture, so a frame finished between
    // the two reads is at worst counted twice for one pass, never missed.
    const std::uint32_t encoding = video_.in_encoder.load();
    const std::uint64_t sent = video_.ack.last_sent.load();
    const std::uint64_t acknowledged = video_.ack.acknowledged.load();
    const std::uint64_t in_flight = (sent > acknowledged ? sent - acknowledged : 0) + encoding;
    if (in_flight < window) return false;
    if (!window_full_since_) window_full_since_ = now;
    if (since(*window_full_since_, now) > kUnacknowledgedLimit) {
      zk::log::info(kTarget,
                    "the controller has not acknowledged video for 3s (sent #{}, acknowledged "
                    "#{}); resending a keyframe",
                    sent, acknowledged);
      video_.ack.acknowledged = sent;
      video_.ack.clear_sent();
      video_.keyframe_request = true;
    }
    clock_->block_for(kWindowFullPause);
    std::lock_guard lock(stats_.mutex);
    stats_.controller_wait += kWindowFullPause;
    return true;
  }

  bool capture(Instant now, const VideoPreset& preset, std::uint32_t bitrate,
               std::uint32_t frame_rate, std::chrono::milliseconds interval) {
    window_full_since_.reset();
    const bool keyframe_wanted = video_.keyframe_request.load();
    const bool repeat_wanted = video_.repeat_request.exchange(false);

    // Pacing: hand-overs keep to a schedule of one an interval; a change that comes later is
    // taken as soon as it is seen rather than behind a wait that follows every hand-over. The
    // picture is begun early by what taking one usually costs, so that the encoder, done with
    // the last, is not left waiting for the copy (a moving window came at the interval plus the
    // copy). A copy that took longer than usual is handed over late, and the schedule goes on
    // from when that hand-over was due, not from when it went (else every slow copy would add
    // to every interval after it).
    const Duration lead = std::min<Duration>(capture_cost(), interval / 2);
    const Instant due = next_due_;
    if (clock_->now() + lead < due) {
      clock_->block_for(due - lead - clock_->now());
      now = clock_->now();
    }

    const Instant last_input =
        video_.start + std::chrono::milliseconds(video_.last_input_ms.load());
    const Duration idle = std::min(since(last_change_, now), since(last_input, now));
    const std::chrono::milliseconds timeout = capture_timeout(idle, interval, frame_rate);

    const Instant before = clock_->now();
    auto picture = capturer_->next_frame(timeout);
    const Duration took = since(before, clock_->now());
    {
      std::lock_guard lock(stats_.mutex);
      stats_.capture_wait += took;
    }
    if (!picture) {
      zk::log::warn(kTarget, "capture error: {:#}", picture.error());
      capturer_.reset();
      clock_->block_for(kCaptureErrorPause);
      return true;
    }
    VideoJob job;
    if (*picture != nullptr) {
      note_capture_cost(took);
      last_change_ = clock_->now();
      job.trace.stamp(zk::media::TraceStep::kCapture, zk::media::TraceClock::now());
      job.trace.stamp(zk::media::TraceStep::kDamage, capturer_->last_damage());
      job.changed_rows = capturer_->last_changed_rows();
      job.pixels = (*picture)->pixels;
      job.width = (*picture)->width;
      job.height = (*picture)->height;
    } else {
      if (!keyframe_wanted && !repeat_wanted) {
        std::lock_guard lock(stats_.mutex);
        ++stats_.unchanged;
        return true;
      }
      const auto& last = capturer_->last_picture();
      if (!last) return true;
      // The previous job had this very picture.
      job.changed_rows = zk::media::RowSpan{};
      job.pixels = last->pixels;
      job.width = last->width;
      job.height = last->height;
    }
    job.keyframe = video_.keyframe_request.exchange(false);
    job.display = capture_display_.value_or(0);
    job.width_limit = preset.width_limit;
    job.bitrate = bitrate;
    job.frame_rate = frame_rate;

    // A picture that cost less than the lead waits until its hand-over is due.
    if (clock_->now() < due) clock_->block_for(due - clock_->now());

    const Instant handing = clock_->now();
    video_.in_encoder.fetch_add(1);
    if (!jobs_.hand_over(std::move(job))) {
      video_.in_encoder.fetch_sub(1);
      return false;
    }
    const Instant handed = clock_->now();
    {
      std::lock_guard lock(stats_.mutex);
      stats_.encoder_wait += since(handing, handed);
    }
    // A little late keeps to the schedule; much later (a change after a still spell, a long
    // wait for the encoder) starts it again, so that no two hand-overs come close together.
    next_due_ = since(due, handed) <= interval / 4 ? due + interval : handed + interval;
    return true;
  }

  // What taking a picture usually costs: the middle of the last few captures that brought one.
  // Neither a capture that waited for its change nor one that found it waiting and took no time
  // at all moves it far.
  void note_capture_cost(Duration took) {
    capture_costs_[next_cost_] = took;
    next_cost_ = (next_cost_ + 1) % capture_costs_.size();
  }
  Duration capture_cost() const {
    std::array<Duration, 8> sorted = capture_costs_;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return sorted[sorted.size() / 2];
  }

  VideoShared& video_;
  const MessageSender& messages_;
  const bool control_at_start_;
  JobHandover& jobs_;
  VideoStats& stats_;
  const SessionSeams& seams_;
  std::shared_ptr<ThreadClock> clock_;
  CaptureClockOn capture_clock_;
  zk::media::InputDesktop follower_;
  zk::media::KeepAwake awake_;
  std::unique_ptr<zk::media::DisplaySource> displays_;
  std::optional<zk::media::ScreenCapturer> capturer_;
  std::optional<std::uint32_t> capture_display_;
  std::optional<std::vector<zk::media::DisplayInfo>> remembered_;
  bool secure_desktop_ = false;
  std::optional<Instant> window_full_since_;
  std::optional<Instant> elevated_notice_;
  Instant last_elevated_check_{};
  Instant last_desktop_check_{};
  Instant next_due_{};
  Instant last_statistics_{};
  Instant last_change_{};
  Instant last_display_check_{};
  std::array<Duration, 8> capture_costs_{};
  std::size_t next_cost_ = 0;
  RateStep rate_;
  RateEstimator estimator_;
};

}  // namespace

void video_send_loop(VideoShared& video, const MessageSender& messages, bool control_at_start,
                     JobHandover& jobs, VideoStats& stats, const SessionSeams& seams) {
  SendLoop(video, messages, control_at_start, jobs, stats, seams).run();
}

}  // namespace zorvik::host::session
