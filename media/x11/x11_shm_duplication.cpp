#include "x11_shm_duplication.hpp"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include "x11_image.hpp"
#include "x11_no_capture.hpp"

namespace zk::media::x11 {

namespace {

// A SysV segment attached by us and by the X server; removed once both have it, so it goes away
// with the last user even if this process dies.
class ShmSegment {
 public:
  static Result<ShmSegment> create(const Connection& conn, std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return fail(os_error(errno).context("make a shared memory segment"));
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
      const int e = errno;
      shmctl(id, IPC_RMID, nullptr);
      return fail(os_error(e).context("map the shared memory segment"));
    }
    const xcb_shm_seg_t seg = xcb_generate_id(conn.get());
    auto attached = check_request(conn.get(), xcb_shm_attach_checked(conn.get(), seg, id, 0),
                                  "attach shared memory");
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(address);
      return fail(std::move(attached.error()));
    }
    return ShmSegment(conn.get(), seg, static_cast<const std::uint8_t*>(address), bytes);
  }

  ShmSegment(ShmSegment&& o) noexcept
      : c_(std::exchange(o.c_, nullptr)),
        seg_(o.seg_),
        data_(std::exchange(o.data_, nullptr)),
        size_(o.size_) {}
  ShmSegment& operator=(ShmSegment&& o) noexcept {
    if (this != &o) {
      release();
      c_ = std::exchange(o.c_, nullptr);
      seg_ = o.seg_;
      data_ = std::exchange(o.data_, nullptr);
      size_ = o.size_;
    }
    return *this;
  }
  ~ShmSegment() { release(); }

  xcb_shm_seg_t seg() const { return seg_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  ShmSegment(xcb_connection_t* c, xcb_shm_seg_t seg, const std::uint8_t* data, std::size_t size)
      : c_(c), seg_(seg), data_(data), size_(size) {}
  void release() {
    if (data_ == nullptr) return;
    xcb_shm_detach(c_, seg_);
    xcb_flush(c_);
    shmdt(data_);
    data_ = nullptr;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

bool intersects(const xcb_rectangle_t& a, const Rect& b) {
  const std::int64_t ax2 = std::int64_t{a.x} + a.width;
  const std::int64_t ay2 = std::int64_t{a.y} + a.height;
  const std::int64_t bx2 = std::int64_t{b.x} + b.width;
  const std::int64_t by2 = std::int64_t{b.y} + b.height;
  return a.x < bx2 && b.x < ax2 && a.y < by2 && b.y < ay2;
}

// The rows of `monitor` that `a` covers, counted from the monitor's top; `a` must meet it.
RowSpan rows_of(const xcb_rectangle_t& a, const Rect& monitor) {
  const std::int64_t top = std::max<std::int64_t>(a.y, monitor.y);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height,
                                                     std::int64_t{monitor.y} + monitor.height);
  return {static_cast<std::uint32_t>(top - monitor.y),
          static_cast<std::uint32_t>(bottom - monitor.y)};
}

// XFixes gives premultiplied ARGB words; the pointer is drawn from straight B, G, R, A bytes.
PointerShape shape_from_cursor(const xcb_xfixes_get_cursor_image_reply_t& reply) {
  PointerShape shape{.type = static_cast<std::uint32_t>(PointerShapeType::kColor),
                     .width = reply.width,
                     .height = reply.height,
                     .pitch = std::uint32_t{reply.width} * 4,
                     .hot_x = reply.xhot,
                     .hot_y = reply.yhot,
                     .bytes = {}};
  const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(&reply);
  const std::size_t count = std::size_t{reply.width} * reply.height;
  const std::size_t available = static_cast<std::size_t>(
      std::max(0, xcb_xfixes_get_cursor_image_cursor_image_length(&reply)));
  shape.bytes.resize(count * 4);
  for (std::size_t i = 0; i < std::min(count, available); ++i) {
    const std::uint32_t v = argb[i];
    const unsigned a = v >> 24;
    auto straight = [a](unsigned c) -> std::uint8_t {
      if (a == 0) return 0;
      return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
    };
    shape.bytes[i * 4 + 0] = straight(v & 0xff);
    shape.bytes[i * 4 + 1] = straight((v >> 8) & 0xff);
    shape.bytes[i * 4 + 2] = straight((v >> 16) & 0xff);
    shape.bytes[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return shape;
}

class ShmDuplication final : public DesktopDuplication {
 public:
  ShmDuplication(const Connection& conn, const MonitorInfo& monitor, ShmSegment segment,
                 xcb_damage_damage_t damage, xcb_xfixes_region_t region)
      : conn_(conn),
        rect_(monitor.rect),
        segment_(std::move(segment)),
        damage_(damage),
        region_(region),
        damage_event_(xcb_get_extension_data(conn.get(), &xcb_damage_id)->first_event +
                      XCB_DAMAGE_NOTIFY),
        cursor_event_(xcb_get_extension_data(conn.get(), &xcb_xfixes_id)->first_event +
                      XCB_XFIXES_CURSOR_NOTIFY) {}

  ~ShmDuplication() override {
    // The capturer may go on polling over the same connection, and nothing would read these
    // events any more: they would pile up for the connection's life.
    xcb_xfixes_select_cursor_input(conn_.get(), conn_.root(), 0);
    xcb_damage_destroy(conn_.get(), damage_);
    xcb_xfixes_destroy_region(conn_.get(), region_);
    // Once the server has answered a round trip it has taken the requests above; what it sent
    // before them is queued here by then and goes too.
    std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
    drain_events();
  }

  Status test_grab() {
    CapturedFrame unused;
    return grab(unused);
  }

  Result<DuplicationFrame> acquire(std::chrono::milliseconds wait) override {
    drain_events();
    if (!damaged_ && !cursor_changed_) {
      pollfd fd{.fd = xcb_get_file_descriptor(conn_.get()), .events = POLLIN, .revents = 0};
      const int ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000));
      if (poll(&fd, 1, ms) < 0 && errno != EINTR)
        return fail(os_error(errno).context("wait for the X server"));
      drain_events();
    }
    if (!conn_.alive()) return lost();

    DuplicationFrame frame;
    auto pointer = wait_reply(conn_.get(), xcb_query_pointer_reply,
                              xcb_query_pointer(conn_.get(), conn_.root()), "pointer position");
    if (!pointer) return lost();
    const PointerPosition position{.visible = (*pointer)->same_screen != 0,
                                   .x = (*pointer)->root_x - rect_.x,
                                   .y = (*pointer)->root_y - rect_.y};
    if (!last_pointer_ || *last_pointer_ != position) {
      frame.pointer = position;
      last_pointer_ = position;
    }
    if (cursor_changed_) {
      cursor_changed_ = false;
      if (auto cursor = wait_reply(conn_.get(), xcb_xfixes_get_cursor_image_reply,
                                   xcb_xfixes_get_cursor_image(conn_.get()), "pointer image"))
        frame.shape = shape_from_cursor(**cursor);
    }
    if (damaged_) {
      damaged_ = false;
      bool ours = whole_damaged_;
      std::optional<RowSpan> rows;
      if (!whole_damaged_) rows = RowSpan{};
      whole_damaged_ = false;
      // Take the damage before grabbing, so that drawing during the grab shows up next time.
      xcb_damage_subtract(conn_.get(), damage_, XCB_NONE, region_);
      if (auto region =
              wait_reply(conn_.get(), xcb_xfixes_fetch_region_reply,
                         xcb_xfixes_fetch_region(conn_.get(), region_), "damage region")) {
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(region->get());
        const int n = xcb_xfixes_fetch_region_rectangles_length(region->get());
        for (int i = 0; i < n; ++i) {
          if (!intersects(rects[i], rect_)) continue;
          ours = true;
          if (rows) *rows = rows->joined(rows_of(rects[i], rect_));
        }
      } else {
        return lost();
      }
      if (ours) {
        CapturedFrame picture;
        if (!grab(picture)) return lost();
        frame.picture = std::move(picture);
        frame.damaged_at = damaged_at_;
        frame.damaged_rows = rows;
      }
    }
    const bool changed = frame.picture || frame.pointer || frame.shape;
    frame.status =
        changed ? DuplicationFrame::Status::kChanged : DuplicationFrame::Status::kTimedOut;
    if (!changed && had_events_) frame.status = DuplicationFrame::Status::kChanged;
    had_events_ = false;
    return frame;
  }

  // Damage and cursor events end the wait on the connection.
  bool wakes_at_changes() const override { return true; }

  Status remake() override {
    if (auto alive = conn_.alive(); !alive) return alive;
    auto fresh = ShmSegment::create(conn_, segment_.size());
    if (!fresh) return fail(std::move(fresh.error()));
    segment_ = std::move(*fresh);
    if (auto grabbed = test_grab(); !grabbed) return grabbed;
    whole_damaged_ = damaged_ = cursor_changed_ = true;
    last_pointer_.reset();
    return {};
  }

 private:
  DuplicationFrame lost() {
    DuplicationFrame frame;
    frame.status = DuplicationFrame::Status::kAccessLost;
    return frame;
  }

  void drain_events() {
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(conn_.get())}) {
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == damage_event_) {
        if (!damaged_) damaged_at_ = std::chrono::steady_clock::now();
        damaged_ = true;
        had_events_ = true;
      } else if (type == cursor_event_) {
        cursor_changed_ = true;
        had_events_ = true;
      }
      // Errors of unchecked requests (type 0) show again in the replies that matter.
    }
  }

  Status grab(CapturedFrame& picture) {
    xcb_connection_t* c = conn_.get();
    // Unlike a plain GetImage, the shared-memory copy is fastest with every plane asked for.
    auto reply = wait_reply(c, xcb_shm_get_image_reply,
                            xcb_shm_get_image(c, conn_.root(), static_cast<std::int16_t>(rect_.x),
                                              static_cast<std::int16_t>(rect_.y),
                                              static_cast<std::uint16_t>(rect_.width),
                                              static_cast<std::uint16_t>(rect_.height), ~0u,
                                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_.seg(), 0),
                            "shared memory grab");
    if (!reply) return fail(std::move(reply.error()));
    const std::size_t pixels = std::size_t{rect_.width} * rect_.height;
    if ((*reply)->depth != conn_.screen().root_depth || std::size_t{(*reply)->size} < pixels * 4)
      return fail(Error::from_text("the shared memory grab is not 32-bit BGRX"));
    picture.width = rect_.width;
    picture.height = rect_.height;
    picture.pixels.resize(pixels * 4);
    bgrx_to_rgba(segment_.data(), picture.pixels.data(), pixels);
    black_out_marked_windows(conn_, rect_, picture);
    return {};
  }

  const Connection& conn_;
  Rect rect_;
  ShmSegment segment_;
  xcb_damage_damage_t damage_;
  xcb_xfixes_region_t region_;
  std::uint8_t damage_event_;
  std::uint8_t cursor_event_;
  // Like a new duplication, the first wait hands out the whole monitor.
  bool damaged_ = true;
  bool whole_damaged_ = true;
  bool cursor_changed_ = true;
  bool had_events_ = false;
  std::chrono::steady_clock::time_point damaged_at_{};
  std::optional<PointerPosition> last_pointer_;
};

Status need_extension(const Connection& conn, xcb_extension_t* ext, const char* text) {
  if (!conn.has_extension(ext)) return fail(Error::from_text(text));
  return {};
}

}  // namespace

Result<std::unique_ptr<DesktopDuplication>> open_shm_duplication(const Connection& conn,
                                                                 const MonitorInfo& monitor) {
  xcb_connection_t* c = conn.get();
  if (auto s = need_extension(conn, &xcb_shm_id, "the X server offers no shared memory (MIT-SHM)");
      !s)
    return fail(std::move(s.error()));
  if (auto s = need_extension(conn, &xcb_damage_id, "the X server offers no DAMAGE extension"); !s)
    return fail(std::move(s.error()));
  if (auto s = need_extension(conn, &xcb_xfixes_id, "the X server offers no XFIXES extension"); !s)
    return fail(std::move(s.error()));
  if (auto s = check_root_format(conn); !s) return fail(std::move(s.error()));
  if (!fits_protocol(monitor.rect) || monitor.rect.width == 0 || monitor.rect.height == 0)
    return fail(Error::from_text("the monitor lies outside the X protocol's range"));

  // Both extensions must hear our version before their first use.
  auto damage_version = wait_reply(c, xcb_damage_query_version_reply,
                                   xcb_damage_query_version(c, 1, 1), "DAMAGE version");
  if (!damage_version) return fail(std::move(damage_version.error()));
  auto xfixes_version = wait_reply(c, xcb_xfixes_query_version_reply,
                                   xcb_xfixes_query_version(c, 5, 0), "XFIXES version");
  if (!xfixes_version) return fail(std::move(xfixes_version.error()));
  if ((*xfixes_version)->major_version < 2)
    return fail(Error::from_text("the X server's XFIXES is older than version 2"));

  auto segment =
      ShmSegment::create(conn, std::size_t{monitor.rect.width} * monitor.rect.height * 4);
  if (!segment) return fail(std::move(segment.error()));

  const xcb_damage_damage_t damage = xcb_generate_id(c);
  if (auto s = check_request(
          c, xcb_damage_create_checked(c, damage, conn.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY),
          "watch the screen for changes");
      !s)
    return fail(std::move(s.error()));
  const xcb_xfixes_region_t region = xcb_generate_id(c);
  xcb_xfixes_create_region(c, region, 0, nullptr);
  xcb_xfixes_select_cursor_input(c, conn.root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);

  auto duplication =
      std::make_unique<ShmDuplication>(conn, monitor, std::move(*segment), damage, region);
  if (auto grabbed = duplication->test_grab(); !grabbed) return fail(std::move(grabbed.error()));
  return std::unique_ptr<DesktopDuplication>(std::move(duplication));
}

}  // namespace zk::media::x11
