#include "zk/media/screen_capturer.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "zk/base/error_texts.hpp"
#include "zk/media/rotation.hpp"
#include "zk/media/x11_capture.hpp"

namespace zk::media {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstPictureWait{200};
constexpr milliseconds kLongestWait{20};
constexpr std::chrono::seconds kRemakeGiveUp{3};

void emit(const LineSink& sink, std::string_view line) {
  if (sink) sink(line);
}

}  // namespace

bool polling_forced_by(const char* capture_variable) {
  return capture_variable != nullptr && std::strcmp(capture_variable, "poll") == 0;
}

struct ScreenCapturer::State {
  // Declared first so that it outlives the fast path made from it.
  std::unique_ptr<CaptureBackend> backend;
  MonitorInfo monitor;
  std::uint32_t index = 0;
  LogSinks log;
  CaptureClock* clock = nullptr;

  // The fast path; null in polling mode, which lasts for the rest of the capturer's life.
  std::unique_ptr<DesktopDuplication> duplication;
  bool access_lost = false;
  std::optional<Clock::time_point> unavailable_since;
  PointerState pointer;
  // Pointer drawing keeps the last desktop picture without the pointer, before turning.
  bool clean_on = false;
  std::optional<CapturedFrame> clean_picture;

  std::optional<CapturedFrame> last_picture;
  // Real steady-clock stamps for the latency trace: when the change shown by the last picture
  // was seen, and that of the picture the fast path is about to hand out.
  Clock::time_point last_damage{};
  Clock::time_point damaged_at{};
  // What changed in the last picture, where the pointer is drawn on it, and the same for the
  // picture the fast path is about to hand out.
  std::optional<RowSpan> last_changed;
  RowSpan pointer_rows_drawn{};
  std::optional<RowSpan> changed_pending;
  RowSpan pointer_rows_pending{};
  Clock::time_point last_poll;
  std::uint16_t rotation = 0;
  bool draw_pointer = false;

  void stop_duplication() {
    duplication.reset();
    access_lost = false;
    unavailable_since.reset();
    clean_on = false;
    clean_picture.reset();
    pointer = {};
  }

  // One plain copy; nothing new when it equals the last picture.
  Result<const CapturedFrame*> poll_once() {
    last_poll = clock->now();
    const auto started = std::chrono::steady_clock::now();
    auto picture = backend->poll(monitor);
    if (!picture)
      return fail(errors::capture_failed(picture.error().short_text()).context("screen capture"));
    if (last_picture && *last_picture == *picture) return nullptr;
    last_picture = std::move(*picture);
    last_damage = started;
    last_changed.reset();
    pointer_rows_drawn = {};
    return &*last_picture;
  }

  Result<const CapturedFrame*> next_polled(milliseconds timeout) {
    const auto elapsed = clock->now() - last_poll;
    if (elapsed < timeout) clock->sleep_for(timeout - std::max(elapsed, Clock::duration::zero()));
    return poll_once();
  }

  CapturedFrame with_pointer(const CapturedFrame& desktop) const {
    CapturedFrame picture = desktop;
    draw_pointer_on(picture);
    return picture;
  }

  void draw_pointer_on(CapturedFrame& picture) const { zk::media::draw_pointer(picture, pointer); }

  // The rows the pointer covers when drawn on a picture `height` rows high.
  RowSpan pointer_rows(std::uint32_t height) const {
    if (!pointer.visible || pointer.shape.bytes.empty()) return {};
    const std::int64_t top = std::int64_t{pointer.y} - pointer.shape.hot_y;
    const std::int64_t bottom = top + pointer.shape.height;
    const auto clamp = [height](std::int64_t v) {
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, height));
    };
    return {clamp(top), clamp(bottom)};
  }

  // Notes what the picture about to be handed out changed: `desktop_rows` of the desktop, and
  // the pointer where it was and where it is now drawn (`drawn` on it or not).
  void note_changes(std::optional<RowSpan> desktop_rows, std::uint32_t height, bool drawn) {
    pointer_rows_pending = drawn ? pointer_rows(height) : RowSpan{};
    changed_pending.reset();
    if (desktop_rows)
      changed_pending = desktop_rows->joined(pointer_rows_drawn).joined(pointer_rows_pending);
  }

  // One fast-path wait: a picture, nothing, or the error that ends the fast path. A fast path
  // that wakes at every change waits the whole time-out, so that a still screen costs a wait
  // per time-out rather than one per 20 ms; drawing the pointer, whose moves only a wait's end
  // notices, keeps to 20 ms.
  Result<std::optional<CapturedFrame>> duplicate_once(milliseconds timeout) {
    const bool whole_timeout = duplication->wakes_at_changes() && !clean_on;
    const milliseconds wait = !last_picture   ? kFirstPictureWait
                              : whole_timeout ? timeout
                                              : std::min(timeout, kLongestWait);
    const Clock::time_point deadline = clock->now() + wait;
    while (true) {
      if (access_lost) {
        auto remade = duplication->remake();
        if (!remade) {
          const auto now = clock->now();
          if (!unavailable_since) unavailable_since = now;
          if (now - *unavailable_since >= kRemakeGiveUp)
            return fail(std::move(remade.error()).context("desktop duplication"));
          emit(log.debug, fmt::format("desktop duplication not available yet: {}",
                                      remade.error().short_text()));
          clock->sleep_for(wait);
          return std::nullopt;
        }
        access_lost = false;
        unavailable_since.reset();
      }
      const auto left = deadline - clock->now();
      const milliseconds left_ms = left > Clock::duration::zero()
                                       ? std::chrono::duration_cast<milliseconds>(left)
                                       : milliseconds::zero();
      auto frame = duplication->acquire(left_ms);
      if (!frame) return fail(std::move(frame.error()).context("next desktop frame"));
      if (frame->status == DuplicationFrame::Status::kAccessLost) {
        access_lost = true;
        return std::nullopt;
      }
      if (frame->status == DuplicationFrame::Status::kTimedOut) return std::nullopt;

      bool pointer_updated = false;
      if (frame->pointer) {
        pointer.visible = frame->pointer->visible;
        pointer.x = frame->pointer->x;
        pointer.y = frame->pointer->y;
        pointer_updated = true;
      }
      if (frame->shape) {
        pointer.shape = std::move(*frame->shape);
        pointer_updated = true;
      }
      if (frame->picture) {
        damaged_at = frame->damaged_at;
        note_changes(frame->damaged_rows, frame->picture->height, clean_on);
        if (!clean_on) return std::move(frame->picture);
        clean_picture = *frame->picture;
        draw_pointer_on(*frame->picture);
        return std::move(frame->picture);
      }
      if (pointer_updated && clean_on && clean_picture) {
        damaged_at = std::chrono::steady_clock::now();
        note_changes(RowSpan{}, clean_picture->height, true);
        return with_pointer(*clean_picture);
      }
      if (clock->now() >= deadline) return std::nullopt;
    }
  }

  Result<const CapturedFrame*> next_duplicated(milliseconds timeout) {
    auto picture = duplicate_once(timeout);
    if (!picture) {
      emit(log.warn, fmt::format("desktop duplication stopped ({:#}); switching to polling",
                                 picture.error()));
      stop_duplication();
      return nullptr;
    }
    if (*picture) {
      // Unturned pictures move into place; only a turn needs a copy.
      const bool same_size = last_picture && last_picture->width == (*picture)->width &&
                             last_picture->height == (*picture)->height;
      last_picture = rotation == 0 ? std::move(**picture) : rotate_picture(**picture, rotation);
      last_damage = damaged_at;
      last_changed = rotation == 0 && same_size ? changed_pending : std::nullopt;
      pointer_rows_drawn = pointer_rows_pending;
      return &*last_picture;
    }
    if (!last_picture) return poll_once();
    return nullptr;
  }
};

ScreenCapturer::ScreenCapturer(std::unique_ptr<State> state) : state_(std::move(state)) {}
ScreenCapturer::ScreenCapturer(ScreenCapturer&&) noexcept = default;
ScreenCapturer& ScreenCapturer::operator=(ScreenCapturer&&) noexcept = default;
ScreenCapturer::~ScreenCapturer() = default;

Result<ScreenCapturer> ScreenCapturer::open(std::uint32_t display_index, bool force_polling,
                                            CaptureOptions options) {
  auto backend = open_x11_capture_backend();
  if (!backend) return fail(std::move(backend.error()));
  return open_with(std::move(*backend), display_index, force_polling, std::move(options));
}

Result<ScreenCapturer> ScreenCapturer::open_with(std::unique_ptr<CaptureBackend> backend,
                                                 std::uint32_t display_index, bool force_polling,
                                                 CaptureOptions options) {
  auto monitors = list_monitors(backend->displays());
  if (!monitors) return fail(std::move(monitors.error()));
  if (display_index >= monitors->size())
    return fail(Error::format("display {} not found", display_index));

  auto s = std::make_unique<State>();
  s->backend = std::move(backend);
  s->monitor = (*monitors)[display_index];
  s->index = display_index;
  s->log = std::move(options.log);
  s->clock = options.clock != nullptr ? options.clock : &system_capture_clock();

  const Rect rect = monitor_rect(s->monitor);
  if (!force_polling && !polling_forced_by(std::getenv("ZORVIK_CAPTURE"))) {
    auto duplication = s->backend->duplicate(s->monitor);
    if (duplication) {
      s->duplication = std::move(*duplication);
    } else {
      emit(s->log.warn, fmt::format("desktop duplication unavailable, polling instead: {:#}",
                                    duplication.error()));
    }
  }
  const std::uint16_t rotation = s->backend->rotation(s->monitor);
  s->rotation = rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
  emit(s->log.info, fmt::format("capturing display {} ({}x{} at {},{}) using {}", display_index,
                                rect.width, rect.height, rect.x, rect.y,
                                s->duplication ? "desktop duplication" : "polling"));
  if (s->rotation != 0)
    emit(s->log.info,
         fmt::format("display {} is rotated by {} degrees", display_index, s->rotation));
  s->last_poll = s->clock->now() - std::chrono::seconds(1);
  return ScreenCapturer(std::move(s));
}

Result<const CapturedFrame*> ScreenCapturer::next_frame(std::chrono::milliseconds timeout) {
  if (state_->duplication) return state_->next_duplicated(timeout);
  return state_->next_polled(timeout);
}

void ScreenCapturer::set_draw_pointer(bool on) {
  State& s = *state_;
  s.draw_pointer = on;
  if (!s.duplication) return;
  s.clean_on = on;
  if (!on || !s.last_picture) {
    s.clean_picture.reset();
  } else {
    // The kept picture is the desktop before turning, so undo the turn of the last one.
    s.clean_picture =
        rotate_picture(*s.last_picture, static_cast<std::uint16_t>((360 - s.rotation) % 360));
  }
}

bool ScreenCapturer::draw_pointer() const {
  return state_->draw_pointer;
}
bool ScreenCapturer::duplicating() const {
  return state_->duplication != nullptr;
}
const std::optional<CapturedFrame>& ScreenCapturer::last_picture() const {
  return state_->last_picture;
}
std::chrono::steady_clock::time_point ScreenCapturer::last_damage() const {
  return state_->last_damage;
}
std::optional<RowSpan> ScreenCapturer::last_changed_rows() const {
  return state_->last_changed;
}
const MonitorInfo& ScreenCapturer::monitor() const {
  return state_->monitor;
}

}  // namespace zk::media
