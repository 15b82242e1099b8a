// Reading a test display back through the program's own X11 capture and judging it by region:
// colours at points, how many pixels of a region are near a colour, and where runs of a colour
// lie along a line.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zk/base/colour_text.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"

namespace zorvik::gui::testing {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline Rgb rgb(std::uint32_t hex) {
  return {static_cast<int>(hex >> 16 & 0xFF), static_cast<int>(hex >> 8 & 0xFF),
          static_cast<int>(hex & 0xFF)};
}
inline Rgb rgb(const zk::base::Colour& c) {
  return {c.r, c.g, c.b};
}
inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}
inline std::string text(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// A rectangle of screen pixels: [x0, x1) x [y0, y1).
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int height() const { return y1 - y0; }
  int width() const { return x1 - x0; }
};

// A run along a line: [from, to).
struct Span {
  int from = 0, to = 0;
  int length() const { return to - from; }
};

class Shot {
 public:
  Shot() = default;
  explicit Shot(zk::media::CapturedFrame frame) : frame_(std::move(frame)) {}
  bool empty() const { return frame_.width == 0; }
  int width() const { return static_cast<int>(frame_.width); }
  int height() const { return static_cast<int>(frame_.height); }
  // Written as a PNG file into the folder ZK_TEST_SHOTS names, when it names one: for a person
  // to look at what a failing test saw.
  void keep(const std::string& name) const {
    const char* folder = std::getenv("ZK_TEST_SHOTS");
    if (folder == nullptr || empty()) return;
    std::vector<std::uint8_t> opaque = frame_.pixels;
    for (std::size_t i = 3; i < opaque.size(); i += 4)
      opaque[i] = 255;
    auto png = zk::media::encode_png(frame_.width, frame_.height, opaque);
    if (!png) return;
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
  }

  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {-1000, -1000, -1000};
    const std::uint8_t* p = &frame_.pixels[(static_cast<std::size_t>(y) * frame_.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  // Pixels of `box` near `colour`.
  int count(const Box& box, const Rgb& colour, int tolerance = 8) const {
    int n = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x)
        n += near(at(x, y), colour, tolerance);
    return n;
  }
  // The share of `box` near `colour`, 0..1.
  double share(const Box& box, const Rgb& colour, int tolerance = 8) const {
    const long area = static_cast<long>(box.width()) * box.height();
    return area > 0 ? static_cast<double>(count(box, colour, tolerance)) / area : 0.0;
  }
  // The smallest box holding every pixel of `box` near `colour`; none when there is none.
  std::optional<Box> bounds(const Box& box, const Rgb& colour, int tolerance = 8) const {
    std::optional<Box> out;
    for (int y = box.y0; y < box.y1; ++y) {
      for (int x = box.x0; x < box.x1; ++x) {
        if (!near(at(x, y), colour, tolerance)) continue;
        if (!out) out = Box{x, y, x + 1, y + 1};
        out->x0 = std::min(out->x0, x);
        out->y0 = std::min(out->y0, y);
        out->x1 = std::max(out->x1, x + 1);
        out->y1 = std::max(out->y1, y + 1);
      }
    }
    return out;
  }
  // Runs of at least `least` pixels near `colour` down the column x, between y0 and y1.
  std::vector<Span> runs_down(int x, int y0, int y1, const Rgb& colour, int tolerance = 8,
                              int least = 1) const {
    return runs(y0, y1, least, [&](int y) { return near(at(x, y), colour, tolerance); });
  }
  // Runs of at least `least` pixels near `colour` along the row y, between x0 and x1.
  std::vector<Span> runs_across(int y, int x0, int x1, const Rgb& colour, int tolerance = 8,
                                int least = 1) const {
    return runs(x0, x1, least, [&](int x) { return near(at(x, y), colour, tolerance); });
  }
  // Runs of rows of `box` that hold at least one pixel near `colour`: the lines of text of that
  // colour, top to bottom.
  std::vector<Span> ink_rows(const Box& box, const Rgb& colour, int tolerance = 24) const {
    return runs(box.y0, box.y1, 1, [&](int y) {
      for (int x = box.x0; x < box.x1; ++x)
        if (near(at(x, y), colour, tolerance)) return true;
      return false;
    });
  }

 private:
  static std::vector<Span> runs(int from, int to, int least, const std::function<bool(int)>& in) {
    std::vector<Span> out;
    int start = -1;
    for (int i = from; i <= to; ++i) {
      const bool inside = i < to && in(i);
      if (inside && start < 0) start = i;
      if (!inside && start >= 0) {
        if (i - start >= least) out.push_back({start, i});
        start = -1;
      }
    }
    return out;
  }
  zk::media::CapturedFrame frame_;
};

// Where the support window's parts are, found on a screenshot: the header spans the top in the
// sidebar colour; the screens begin 28 points from the left below it, and a card's contents 18
// points further in.
struct SupportLayout {
  int wx = 0, wy = 0, ww = 0, wh = 0;
  int top = 0;
  int left() const { return wx + 28; }
  int content() const { return wx + 28 + 18; }
  int bottom() const { return wy + wh; }

  // False until the header is drawn.
  bool find_header(const Shot& shot, const Rgb& sidebar) {
    if (shot.at(wx + 5, wy + 5) != sidebar) return false;
    const auto header = shot.runs_down(wx + 5, wy, wy + wh, sidebar, 0);
    if (header.empty() || header[0].from != wy) return false;
    top = header[0].to;
    return true;
  }
  // Cards of `fill` down a column inside their left margin, at least 30 pixels tall.
  std::vector<Span> cards(const Shot& shot, const Rgb& fill) const {
    return shot.runs_down(left() + 8, top, bottom(), fill, 2, 30);
  }
  // A card's contents, 460 points wide at most.
  Box contents(const Span& card, int width = 460) const {
    return Box{content(), card.from, content() + width, card.to};
  }
};

// Columns of `box` holding a pixel near `colour`, in clusters: a gap of at least `gap` empty
// columns begins a new one. The words of a line of text, roughly, or a text and the buttons
// beside it.
inline std::vector<Span> ink_columns(const Shot& shot, const Box& box, const Rgb& colour,
                                     int gap = 8, int tolerance = 24) {
  std::vector<Span> out;
  int empty = gap;
  for (int x = box.x0; x < box.x1; ++x) {
    bool ink = false;
    for (int y = box.y0; y < box.y1 && !ink; ++y)
      ink = near(shot.at(x, y), colour, tolerance);
    if (ink) {
      if (empty >= gap || out.empty()) {
        out.push_back({x, x + 1});
      } else {
        out.back().to = x + 1;
      }
      empty = 0;
    } else {
      ++empty;
    }
  }
  return out;
}

// The program's own X11 capture of one display, opened on first use.
class ScreenReader {
 public:
  explicit ScreenReader(std::string display) : display_(std::move(display)) {}

  Shot now() {
    if (!capturer_) {
      auto backend = zk::media::open_x11_capture_backend(display_.c_str());
      if (!backend) return {};
      auto opened = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      if (!opened) return {};
      capturer_.emplace(std::move(*opened));
    }
    auto frame = capturer_->next_frame(std::chrono::milliseconds(10));
    if (frame && *frame) return Shot(**frame);
    if (capturer_->last_picture()) return Shot(*capturer_->last_picture());
    return {};
  }
  // The screen once `ready` holds of it, or the last one seen when `limit` passed first.
  Shot when(const std::function<bool(const Shot&)>& ready,
            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    Shot shot;
    for (;;) {
      shot = now();
      if ((!shot.empty() && ready(shot)) || std::chrono::steady_clock::now() > give_up) return shot;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }

 private:
  std::string display_;
  std::optional<zk::media::ScreenCapturer> capturer_;
};

// Runs of a column or row that are not `fill`: the widgets standing on it, each at least
// `least` long.
inline std::vector<Span> off_fill_down(const Shot& s, int x, int y0, int y1, const Rgb& fill,
                                       int least) {
  std::vector<Span> out;
  int from = -1;
  for (int y = y0; y <= y1; ++y) {
    const bool off = y < y1 && !near(s.at(x, y), fill, 6);
    if (off && from < 0) from = y;
    if (!off && from >= 0) {
      if (y - from >= least) out.push_back({from, y});
      from = -1;
    }
  }
  return out;
}
inline std::vector<Span> off_fill_across(const Shot& s, int y, int x0, int x1, const Rgb& fill,
                                         int least) {
  std::vector<Span> out;
  int from = -1;
  for (int x = x0; x <= x1; ++x) {
    const bool off = x < x1 && !near(s.at(x, y), fill, 6);
    if (off && from < 0) from = x;
    if (!off && from >= 0) {
      if (x - from >= least) out.push_back({from, x});
      from = -1;
    }
  }
  return out;
}

}  // namespace zorvik::gui::testing
