// What bench/session_latency does on the two displays: reads the viewer display's pixels, and
// on the host's display moves a window, scrolls a page and echoes typed keys as programs there
// would.
#pragma once

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zk::bench {

using LatencyClock = std::chrono::steady_clock;

inline bool near_rgb(std::uint32_t got, std::uint32_t want, int tolerance = 28) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

inline void sync_connection(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Reads the pixels of a display's root window, which holds what every window shows.
class PixelReader {
 public:
  explicit PixelReader(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~PixelReader() { xcb_disconnect(connection_); }
  PixelReader(const PixelReader&) = delete;
  PixelReader& operator=(const PixelReader&) = delete;
  bool ok() const { return root_ != 0; }

  // 0xRRGGBB pixels of a rectangle, row by row.
  std::vector<std::uint32_t> read(std::int16_t x, std::int16_t y, std::uint16_t w,
                                  std::uint16_t h) {
    std::vector<std::uint32_t> out;
    auto* reply = xcb_get_image_reply(
        connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, w, h, ~0u),
        nullptr);
    if (reply == nullptr) return out;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    out.reserve(static_cast<std::size_t>(length / 4));
    for (int i = 0; i + 3 < length; i += 4)
      out.push_back(std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i]);
    std::free(reply);
    return out;
  }
  std::optional<std::uint32_t> at(std::int16_t x, std::int16_t y) {
    auto p = read(x, y, 1, 1);
    if (p.empty()) return std::nullopt;
    return p[0];
  }
  // The middle and extent of the pixels near `rgb` on a `w` x `h` screen; none when there are
  // none.
  struct Found {
    std::int16_t x = 0, y = 0;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  };
  std::optional<Found> find(std::uint32_t rgb, std::uint16_t w, std::uint16_t h) {
    const auto pixels = read(0, 0, w, h);
    if (pixels.size() < std::size_t{w} * h) return std::nullopt;
    long sx = 0, sy = 0, n = 0;
    Found f{0, 0, std::int16_t(w), std::int16_t(h), 0, 0};
    for (std::uint16_t y = 0; y < h; y += 2) {
      for (std::uint16_t x = 0; x < w; x += 2) {
        if (!near_rgb(pixels[std::size_t{y} * w + x], rgb)) continue;
        sx += x, sy += y, ++n;
        f.left = std::min<std::int16_t>(f.left, std::int16_t(x));
        f.top = std::min<std::int16_t>(f.top, std::int16_t(y));
        f.right = std::max<std::int16_t>(f.right, std::int16_t(x + 1));
        f.bottom = std::max<std::int16_t>(f.bottom, std::int16_t(y + 1));
      }
    }
    if (n < 16) return std::nullopt;
    f.x = static_cast<std::int16_t>(sx / n);
    f.y = static_cast<std::int16_t>(sy / n);
    return f;
  }
  // Polls the pixel at `where` until it is near `rgb`; when it was.
  std::optional<LatencyClock::time_point> wait_for(std::pair<std::int16_t, std::int16_t> where,
                                                   std::uint32_t rgb,
                                                   LatencyClock::duration limit) {
    const auto give_up = LatencyClock::now() + limit;
    while (LatencyClock::now() < give_up) {
      if (auto p = at(where.first, where.second); p && near_rgb(*p, rgb))
        return LatencyClock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

// A window of its own on the host's display, above everything there (no window manager), filled
// with one colour.
class HostWindow {
 public:
  HostWindow(const std::string& display, std::int16_t x, std::int16_t y, std::uint16_t w,
             std::uint16_t h, std::uint32_t rgb, std::uint32_t events = 0) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {rgb, 1, events};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    xcb_map_window(c_, window_);
    sync_connection(c_);
  }
  ~HostWindow() { xcb_disconnect(c_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void move_to(std::int32_t x, std::int32_t y) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync_connection(c_);
  }
  // Fills a rectangle of the window with 0xRRGGBB (a 24-bit screen).
  void fill(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t rgb,
            bool wait = true) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t rect{x, y, w, h};
    xcb_poly_fill_rectangle(c_, window_, gc_, 1, &rect);
    if (wait) sync_connection(c_);
  }
  // Moves the window's pixels `dy` rows up, as a page scrolls.
  void scroll_up(std::uint16_t w, std::uint16_t h, std::uint16_t dy) {
    xcb_copy_area(c_, window_, window_, gc_, 0, static_cast<std::int16_t>(dy), 0, 0, w,
                  static_cast<std::uint16_t>(h - dy));
  }
  void take_focus() {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    sync_connection(c_);
  }
  void sync() { sync_connection(c_); }
  xcb_connection_t* connection() const { return c_; }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
};

// A line of text on the host's screen that shows every key it gets as one character cell, as
// an editor echoes typing; it has the keyboard focus.
class EchoLine {
 public:
  static constexpr std::int16_t kX = 40, kY = 980;
  static constexpr std::uint16_t kWidth = 1840, kHeight = 40;
  static constexpr std::uint32_t kPaper = 0xF4F4F0, kInk = 0x202428;

  explicit EchoLine(const std::string& display)
      : window_(display, kX, kY, kWidth, kHeight, kPaper, XCB_EVENT_MASK_KEY_PRESS) {
    window_.take_focus();
    thread_ = std::thread([this] { run(); });
  }
  ~EchoLine() {
    stop_ = true;
    thread_.join();
  }
  EchoLine(const EchoLine&) = delete;
  EchoLine& operator=(const EchoLine&) = delete;
  int keys() const { return keys_.load(); }

 private:
  void run() {
    xcb_connection_t* c = window_.connection();
    int column = 0;
    while (!stop_) {
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      (void)::poll(&fd, 1, 20);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
          ++keys_;
          if (column == 150) {
            window_.fill(0, 0, kWidth, kHeight, kPaper, false);
            column = 0;
          }
          // A glyph: a stem and a bar in a 12x20 cell.
          const auto x = static_cast<std::int16_t>(4 + column * 12);
          window_.fill(x, 10, 2, 18, kInk, false);
          window_.fill(x, static_cast<std::int16_t>(10 + (column * 7) % 14), 8, 3, kInk, false);
          xcb_flush(c);
          ++column;
        }
        std::free(event);
      }
    }
  }

  HostWindow window_;
  std::atomic<bool> stop_{false};
  std::atomic<int> keys_{0};
  std::thread thread_;
};

// Counts the pictures a viewer shows of a window moving sideways on the host's screen: each
// new picture puts the window's left edge somewhere else along one row of the viewer's display.
class MovementCounter {
 public:
  MovementCounter(PixelReader& pixels, std::int16_t row, std::uint16_t width, std::uint32_t rgb)
      : pixels_(pixels), row_(row), width_(width), rgb_(rgb) {}

  // One look; true when the window's edge moved since the last.
  bool look() {
    const auto line = pixels_.read(0, row_, width_, 1);
    int edge = -1;
    for (std::size_t x = 0; x + 2 < line.size(); ++x) {
      if (near_rgb(line[x], rgb_, 12) && near_rgb(line[x + 2], rgb_, 12)) {
        edge = static_cast<int>(x);
        break;
      }
    }
    if (edge < 0 || edge == edge_) return false;
    edge_ = edge;
    ++changes_;
    return true;
  }
  int changes() const { return changes_; }

 private:
  PixelReader& pixels_;
  std::int16_t row_;
  std::uint16_t width_;
  std::uint32_t rgb_;
  int edge_ = -1;
  int changes_ = 0;
};

}  // namespace zk::bench
