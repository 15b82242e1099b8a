// Drawing between two computers. A: a host started as the program starts it, sharing its Xvfb
// screen (a magenta root picture) with its real session bar, under xcompmgr unless a test says
// otherwise. B: `zorvik --connect 127.0.0.1:P` on an Xvfb of its own, with A's password typed in.
// Both are driven by XTest only; what each person sees is read with the program's own capture,
// and the host's board is read from the host itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "host_with_bar.hpp"
#include "two_computers.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zorvik/gui/session_bar/compositor_check.hpp"

namespace zorvik::gui::draw {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Computer;
using testing::Look;
using testing::Rgb;
using testing::Shot;
using testing::slurp;
using zk::proto::MarkTool;

constexpr std::uint32_t kMagentaHex = 0xFF00FF;
const Rgb kMagenta = testing::rgb(kMagentaHex);
const Rgb kRed = testing::rgb(0xE53935);
const Rgb kYellow = testing::rgb(0xFDD835);
constexpr int kAWidth = 1024, kAHeight = 768;
constexpr auto kLong = 90s;

// A point as fractions of a picture.
struct Fraction {
  float x = 0, y = 0;
};

// Where a fraction of A's screen is on A's screen: the overlays sit one pixel above it.
std::pair<int, int> on_a(Fraction f) {
  return {static_cast<int>(f.x * kAWidth), static_cast<int>(f.y * kAHeight) - 1};
}

// Where a fraction of A's screen is in B's picture of it.
std::pair<int, int> on_b(const Box& picture, Fraction f) {
  return {picture.x0 + static_cast<int>(f.x * static_cast<float>(picture.width())),
          picture.y0 + static_cast<int>(f.y * static_cast<float>(picture.height()))};
}

// Pixels near `colour` in the square of side 2r + 1 around (x, y).
int around(const Shot& s, std::pair<int, int> at, const Rgb& colour, int tolerance, int r = 3) {
  return s.count(Box{at.first - r, at.second - r, at.first + r + 1, at.second + r + 1}, colour,
                 tolerance);
}

void xdotool(const Computer& c, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "DISPLAY=" + c.display(), "xdotool"});
  const auto ran = zk::testsupport::run_tool(args);
  ASSERT_EQ(ran.status, 0) << ran.err;
}

// A drag through `points` (screen pixels) at a hand's pace: a few frames between the steps.
void drag(const Computer& c, const std::vector<std::pair<int, int>>& points) {
  ASSERT_GE(points.size(), 2U);
  xdotool(c, {"mousemove", std::to_string(points[0].first), std::to_string(points[0].second)});
  std::this_thread::sleep_for(200ms);
  xdotool(c, {"mousedown", "1"});
  for (std::size_t i = 1; i < points.size(); ++i) {
    const auto [x0, y0] = points[i - 1];
    const auto [x1, y1] = points[i];
    for (int step = 1; step <= 4; ++step) {
      std::this_thread::sleep_for(60ms);
      xdotool(c, {"mousemove", std::to_string(x0 + (x1 - x0) * step / 4),
                  std::to_string(y0 + (y1 - y0) * step / 4)});
    }
    // A moment on each point, as a hand turning a corner has: a window drawing slowly on a
    // loaded machine still takes the corner as a point of the stroke.
    std::this_thread::sleep_for(250ms);
  }
  std::this_thread::sleep_for(150ms);
  xdotool(c, {"mouseup", "1"});
  std::this_thread::sleep_for(150ms);
}

std::vector<std::pair<int, int>> through(const std::vector<Fraction>& fractions,
                                         const std::function<std::pair<int, int>(Fraction)>& at) {
  std::vector<std::pair<int, int>> out;
  for (const Fraction& f : fractions)
    out.push_back(at(f));
  return out;
}

class DrawingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    if (composited() && ::access("/usr/bin/xcompmgr", X_OK) != 0)
      GTEST_SKIP() << "xcompmgr is not installed";
    ASSERT_NE(relay_.port(), 0);
    ASSERT_TRUE(a_.x().set_root_picture(kMagentaHex));
    // What A's bar inherits from this process.
    ::setenv("DISPLAY", a_.display().c_str(), 1);
    ::setenv("HOME", a_.home().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (a_.home() / "config").c_str(), 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("ZORVIK_LOG", "info,zorvik::gui=debug", 1);
    ::unsetenv("ZORVIK_NO_SESSION_BAR");
    if (bar_in_capture()) {
      ::setenv("ZORVIK_OVERLAY_IN_CAPTURE", "1", 1);
    } else {
      ::unsetenv("ZORVIK_OVERLAY_IN_CAPTURE");
    }
    if (composited()) {
      compositor_.emplace(std::vector<std::string>{"xcompmgr"});
      ASSERT_TRUE(compositor_->started());
      auto check = session_bar::connect_compositor_check();
      ASSERT_TRUE(check);
      ASSERT_TRUE(eventually([&] { return (*check)(); }, 20s)) << "xcompmgr did not start";
    }
    b_.add_environment("LIBGL_ALWAYS_SOFTWARE=1");
  }
  void TearDown() override {
    if (HasFailure()) {
      a_.screen().now().keep("drawing-end-to-end-a");
      b_.screen().now().keep("drawing-end-to-end-b");
    }
    if (session_.id != 0) (void)b_.close();
    if (host_) {
      host_->host->stop_sharing();
      (void)eventually([&] { return host_->host->status().sessions.empty(); }, 10s);
    }
    if (runner_->pid() > 0 && runner_->ended().empty()) ::kill(runner_->pid(), SIGTERM);
    (void)eventually([&] { return runner_->pid() == 0 || !runner_->ended().empty(); }, 10s);
    if (compositor_) {
      ::kill(compositor_->pid(), SIGTERM);
      compositor_->wait();
    }
    for (const char* name : {"ZORVIK_LOG", "ZORVIK_OVERLAY_IN_CAPTURE"})
      ::unsetenv(name);
  }

  virtual bool composited() const { return true; }
  virtual bool bar_in_capture() const { return false; }

  std::string bar_log() const {
    return slurp(a_.home() / "config" / "zorvik-support" / "zorvik-support.log");
  }

  // A shares; B connects to its direct port and types the password A shows; B controls.
  void connect() {
    auto started = testing::start_sharing_host(
        runner_io_.executor(), pool_.get_executor(),
        {a_.display(), a_.home() / "host", direct_port_, runner_, nullptr});
    ASSERT_TRUE(started) << started.error().chained_text();
    host_.emplace(std::move(*started));
    ASSERT_TRUE(eventually([&] { return host_->host->status().direct_port == direct_port_; }));
    const std::string password = host_->host->status().otp;
    ASSERT_FALSE(password.empty());

    ASSERT_NO_FATAL_FAILURE(
        testing::connect_directly(b_, relay_.url(), direct_port_, password, session_));
    ASSERT_TRUE(
        eventually([&] { return b_.log().find("-> Connected") != std::string::npos; }, kLong))
        << b_.log();
    ASSERT_TRUE(eventually([&] { return level() == "control"; }, kLong)) << level();
    ASSERT_TRUE(a_.x().wait_for_window("zorvik-session-bar", kLong)) << bar_log();
    // B's picture of A's screen: the magenta of A's desktop, from corner to corner.
    rest_b();
    Shot shot = b_.screen().when([&](const Shot& s) { return picture_in(s).has_value(); }, kLong);
    const auto picture = picture_in(shot);
    ASSERT_TRUE(picture) << "A's screen does not show on B";
    picture_ = *picture;
  }

  std::string level() const {
    const auto status = host_->host->status();
    return status.sessions.empty() ? "" : status.sessions[0].level;
  }
  std::uint64_t session_id() const { return host_->host->status().sessions.at(0).id; }

  std::optional<Box> picture_in(const Shot& s) const {
    const Box window{session_.x, session_.y, session_.x + session_.width,
                     session_.y + session_.height};
    auto b = s.bounds(window, kMagenta, 40);
    // The whole of A's 4:3 screen, not a part of it.
    if (!b || b->width() < 400 || std::abs(b->width() * 3 - b->height() * 4) > 24) return {};
    return b;
  }

  // B's pointer on its session window, beside the picture: nothing goes to A from there.
  void rest_b() {
    (void)b_.x().move_pointer(static_cast<std::int16_t>(session_.x + 4),
                              static_cast<std::int16_t>(session_.y + session_.height - 4));
  }

  // The marks on the host's board.
  std::vector<zk::proto::Mark> marks() const { return host_->host->board().marks; }
  std::size_t marks_by(const std::string& author) const {
    const auto all = marks();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const auto& m) { return m.author == author; }));
  }
  std::string b_name() const { return host_->host->status().sessions.at(0).peer; }

  // The Pen button of a palette whose area is placed at `corner`: mint while the pen is the
  // tool, the first of its tool rows, below the header.
  static std::optional<Box> pen_button(const Shot& s, std::pair<int, int> corner) {
    // Below the header (22 points), within the first tool row.
    const Box tools{corner.first, corner.second + 23, corner.first + 180, corner.second + 61};
    auto mint = s.bounds(tools, Look().mint, 3);
    if (!mint || mint->width() < 26 || mint->width() > 34) return {};
    return mint;
  }
  // The palette's buttons from its Pen button: the tool `i` (0 to 9), the colour swatch `i`
  // (0 to 15), the size `i` (0 to 2, then 3 the Smart switch) and the action `i` (undo, redo,
  // clear mine, clear all); each as a box of screen pixels.
  static Box tool_at(const Box& pen, int i) {
    const int x = pen.x0 + (i % 5) * 32, y = pen.y0 + (i / 5) * 30;
    return Box{x, y, x + 30, y + 28};
  }
  static Box swatch_at(const Box& pen, int i) {
    const int x = pen.x0 + (i % 8) * 20, y = pen.y0 + 60 + (i / 8) * 20;
    return Box{x, y, x + 18, y + 18};
  }
  static Box size_at(const Box& pen, int i) {
    const int x = pen.x0 + i * 32, y = pen.y0 + 100;
    return Box{x, y, x + (i == 3 ? 62 : 30), y + 24};
  }
  static Box action_at(const Box& pen, int i) {
    const int x = pen.x0 + i * 32, y = pen.y0 + 126;
    return Box{x, y, x + 30, y + 26};
  }
  static std::pair<int, int> middle(const Box& b) { return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; }
  // Filled with the accent: the selected tool or size.
  static bool selected(const Shot& s, const Box& b) {
    return s.share(Box{b.x0 + 2, b.y0 + 2, b.x1 - 2, b.y1 - 2}, Look().mint, 3) > 0.5;
  }
  // Outlined with the accent: the chosen colour.
  static bool ringed(const Shot& s, const Box& b) {
    // Along its edge, inside and out, where the fill (2 in from the edge) does not reach; the
    // outline's smoothed pixels are only near the accent.
    const Box outer{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1},
        inner{b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1};
    return s.count(outer, Look().mint, 50) - s.count(inner, Look().mint, 50) > 40;
  }

  // B's palette, shown while B draws, placed 12 points in from the picture's corner.
  std::optional<Box> palette_pen(const Shot& s) const {
    return pen_button(s, {picture_.x0 + 12, picture_.y0 + 12});
  }

  // B's draw button: the only thing of the current colour (the pen icon's tip) in the toolbar.
  void press_b_draw_button() {
    // The floating toolbar shows while the pointer is at the window's top middle.
    ASSERT_TRUE(b_.x().move_pointer(static_cast<std::int16_t>(session_.x + session_.width / 2),
                                    static_cast<std::int16_t>(session_.y + 1)));
    const Box strip{session_.x, session_.y, session_.x + session_.width, session_.y + 60};
    Shot shot = b_.screen().when([&](const Shot& s) { return s.count(strip, kRed, 6) >= 3; }, 20s);
    const auto tip = shot.bounds(strip, kRed, 6);
    if (!tip) shot.keep("drawing-end-to-end-no-button");
    ASSERT_TRUE(tip) << "no draw button on B";
    b_.click((tip->x0 + tip->x1) / 2 + 3, (tip->y0 + tip->y1) / 2 - 3);
    rest_b();
  }

  // B's palette, once it shows.
  Box palette_shown() {
    Shot shot = b_.screen().when([&](const Shot& s) { return palette_pen(s).has_value(); }, kLong);
    const auto pen = palette_pen(shot);
    EXPECT_TRUE(pen) << "no palette on B\n" << b_.log();
    return pen.value_or(Box{});
  }

  // Keys typed on B's session window, the pointer beside the picture.
  void b_keys(std::vector<std::string> keys) {
    rest_b();
    keys.insert(keys.begin(), "key");
    xdotool(b_, keys);
  }
  // B's drawing switched on by its chord, Right Ctrl + Right Alt + D, the palette then shown;
  // its Pen button.
  Box b_drawing_on() {
    // At a person's pace: a frame or more between the keys.
    rest_b();
    for (const char* step : {"Control_R", "Alt_R", "d"}) {
      xdotool(b_, {"keydown", step});
      std::this_thread::sleep_for(150ms);
    }
    for (const char* step : {"d", "Alt_R", "Control_R"}) {
      xdotool(b_, {"keyup", step});
      std::this_thread::sleep_for(100ms);
    }
    return palette_shown();
  }
  // A straight stroke of B's across A's screen at height `y`, from 0.3 to 0.6 of its width: a
  // pen stroke or a line, on the host
  // once B's marks there are one more.
  void b_stroke(float y) {
    const std::size_t before = marks_by(b_name());
    drag(b_, through({{0.3F, y}, {0.45F, y}, {0.6F, y}},
                     [&](Fraction f) { return on_b(picture_, f); }));
    rest_b();
    ASSERT_TRUE(eventually([&] { return marks_by(b_name()) == before + 1; }, kLong))
        << marks_by(b_name());
  }
  // The same by A on its overlay.
  void a_stroke(float y) {
    const std::size_t before = marks_by("");
    drag(a_, through({{0.3F, y}, {0.45F, y}, {0.6F, y}}, on_a));
    ASSERT_TRUE(eventually([&] { return marks_by("") == before + 1; }, kLong)) << marks_by("");
  }

  // A's drawing switched by its keys, as the bar logs it.
  void a_drawing(bool on, const char* key = "ctrl+alt+d") {
    const std::string said = on ? "drawing over this screen on" : "drawing over this screen off";
    const std::size_t before = count_in_bar_log(said);
    xdotool(a_, {"key", key});
    ASSERT_TRUE(eventually([&] { return count_in_bar_log(said) > before; }, 30s)) << bar_log();
    if (!on) return;
    // The overlay's first frame: the toolkit reads the pointer only once it draws.
    Shot shot = a_.screen().when(
        [&](const Shot& s) { return pen_button(s, kAPalette).has_value(); }, kLong);
    const auto pen = pen_button(shot, kAPalette);
    ASSERT_TRUE(pen) << "no palette on A\n" << bar_log();
    a_pen_ = *pen;
  }
  // Where A's palette is first placed: 16 right of and 108 below the overlay's corner.
  static constexpr std::pair<int, int> kAPalette{16, 108 - 1};
  std::size_t count_in_bar_log(const std::string& text) const { return count_in(bar_log(), text); }
  static std::size_t count_in(const std::string& log, const std::string& text) {
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  }

  testing::Relay relay_;
  Computer a_{"1024x768x24", "ana"};
  Computer b_{"1920x1080x24", "ben"};
  std::optional<zk::testsupport::ChildProcess> compositor_;
  const std::uint16_t direct_port_ = testing::free_port();
  testing::WatchedRunner* runner_ = testing::kept_runner();
  zk::testsupport::AsyncRunner runner_io_{3};
  boost::asio::thread_pool pool_{2};
  std::optional<host::StartedHost> host_;
  zk::testsupport::XWindow session_;
  Box picture_;
  Box a_pen_;
};

// Straight: whether it stays a pen stroke or becomes a line, it runs along y = 0.4.
const std::vector<Fraction> kStroke{{0.30F, 0.40F}, {0.45F, 0.40F}, {0.60F, 0.40F}};

TEST_F(DrawingEndToEnd, BsDragShowsOnBothScreensAsBsMarkAndNothingReachesAsPointerOrKeys) {
  ASSERT_TRUE(a_.x().open_key_window(1000, 740, 0x00FF00));
  connect();
  if (HasFatalFailure()) return;

  press_b_draw_button();
  if (HasFatalFailure()) return;
  (void)palette_shown();
  const auto pointer_before = a_.x().pointer_position();
  ASSERT_TRUE(pointer_before);

  drag(b_, through(kStroke, [&](Fraction f) { return on_b(picture_, f); }));
  rest_b();
  ASSERT_TRUE(eventually([&] { return marks().size() == 1; }, kLong));
  // The host names the mark by B's session.
  const auto mark = marks().at(0);
  EXPECT_EQ(mark.author, b_name());
  EXPECT_NE(mark.author.find("ben"), std::string::npos) << mark.author;

  // Red at those fractions on B's picture and on A's screen; magenta elsewhere on A.
  const Fraction middle{0.45F, 0.40F};
  Shot b_shot = b_.screen().when(
      [&](const Shot& s) { return around(s, on_b(picture_, middle), kRed, 30) > 3; }, kLong);
  EXPECT_GT(around(b_shot, on_b(picture_, middle), kRed, 30), 3) << "no stroke on B";
  Shot a_shot =
      a_.screen().when([&](const Shot& s) { return around(s, on_a(middle), kRed, 12) > 3; }, kLong);
  EXPECT_GT(around(a_shot, on_a(middle), kRed, 12), 3) << "no stroke on A";
  for (Fraction f : {Fraction{0.45F, 0.3F}, Fraction{0.45F, 0.5F}, Fraction{0.2F, 0.41F},
                     Fraction{0.7F, 0.41F}, Fraction{0.5F, 0.8F}}) {
    EXPECT_EQ(around(a_shot, on_a(f), kMagenta, 0), 49) << f.x << "," << f.y;
  }
  // Drawing moved neither A's pointer nor typed anything there.
  EXPECT_EQ(a_.x().pointer_position().value(), *pointer_before);
  EXPECT_TRUE(a_.x().key_events(1, 1s).empty());

  // A pen rectangle ends as one Rectangle mark of its id, on the host and on both screens.
  const std::vector<Fraction> box{
      {0.20F, 0.55F}, {0.40F, 0.55F}, {0.40F, 0.75F}, {0.20F, 0.75F}, {0.20F, 0.56F}};
  drag(b_, through(box, [&](Fraction f) { return on_b(picture_, f); }));
  rest_b();
  ASSERT_TRUE(eventually(
      [&] {
        const auto all = marks();
        return all.size() == 2 && all[1].tool == MarkTool::Rectangle;
      },
      kLong))
      << marks().size();
  const auto all = marks();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const auto& m) { return m.id == all[1].id; }),
            1);
  const Fraction side{0.30F, 0.55F}, inside{0.30F, 0.65F};
  b_shot = b_.screen().when(
      [&](const Shot& s) { return around(s, on_b(picture_, side), kRed, 30) > 2; }, kLong);
  EXPECT_GT(around(b_shot, on_b(picture_, side), kRed, 30), 2);
  EXPECT_EQ(around(b_shot, on_b(picture_, inside), kRed, 30), 0);
  a_shot =
      a_.screen().when([&](const Shot& s) { return around(s, on_a(side), kRed, 12) > 2; }, kLong);
  EXPECT_GT(around(a_shot, on_a(side), kRed, 12), 2);
  EXPECT_EQ(around(a_shot, on_a(inside), kMagenta, 0), 49);
  EXPECT_TRUE(a_.x().key_events(1, 0ms).empty());
}

TEST_F(DrawingEndToEnd, EachSideErasesUndoesAndClearsOnlyWhatItMay) {
  connect();
  if (HasFatalFailure()) return;
  const std::string b = b_name();
  // A's mark, drawn on A's overlay.
  a_drawing(true);
  if (HasFatalFailure()) return;
  a_stroke(0.70F);
  a_drawing(false, "Escape");

  // B's eraser over A's mark leaves it; B's next stroke comes after anything it sent.
  const Box pen = b_drawing_on();
  ASSERT_NE(pen.x1, 0);
  b_keys({"e"});
  drag(b_,
       through({{0.45F, 0.66F}, {0.45F, 0.76F}}, [&](Fraction f) { return on_b(picture_, f); }));
  b_keys({"p"});
  b_stroke(0.30F);
  EXPECT_EQ(marks_by(""), 1U);

  // B's undo takes B's mark only.
  b_keys({"ctrl+z"});
  ASSERT_TRUE(eventually([&] { return marks_by(b) == 0; }, kLong));
  EXPECT_EQ(marks_by(""), 1U);

  // A's eraser takes B's.
  b_stroke(0.30F);
  a_drawing(true);
  xdotool(a_, {"key", "e"});
  drag(a_, through({{0.45F, 0.25F}, {0.45F, 0.36F}}, on_a));
  ASSERT_TRUE(eventually([&] { return marks_by(b) == 0; }, kLong));
  EXPECT_EQ(marks_by(""), 1U);
  xdotool(a_, {"key", "p"});
  a_drawing(false, "Escape");

  // Once A takes back control, B's "clear all" is off; with control it empties A's screen.
  b_stroke(0.30F);
  host_->host->take_back_control(session_id());
  ASSERT_TRUE(eventually([&] { return level() == "view"; }, kLong));
  ASSERT_TRUE(eventually([&] { return count_in(b_.log(), "access now view") == 1; }, kLong))
      << b_.log();
  const auto clear_all = middle(action_at(pen, 3));
  b_.click(clear_all.first, clear_all.second);
  rest_b();
  b_stroke(0.50F);
  EXPECT_EQ(marks().size(), 3U);
  const std::size_t controlled = count_in(b_.log(), "access now control");
  host_->host->give_control(session_id(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return level() == "control"; }, kLong));
  // B hears of it before it may clear.
  ASSERT_TRUE(
      eventually([&] { return count_in(b_.log(), "access now control") > controlled; }, kLong))
      << b_.log();
  std::this_thread::sleep_for(300ms);
  b_.click(clear_all.first, clear_all.second);
  rest_b();
  ASSERT_TRUE(eventually([&] { return marks().empty(); }, kLong)) << marks().size();
  Shot shot = a_.screen().when(
      [&](const Shot& s) {
        return around(s, on_a({0.45F, 0.70F}), kMagenta, 0) == 49;
      },
      kLong);
  for (Fraction f : {Fraction{0.45F, 0.30F}, Fraction{0.45F, 0.50F}, Fraction{0.45F, 0.70F}})
    EXPECT_EQ(around(shot, on_a(f), kMagenta, 0), 49) << f.y;

  // A's "Clear all drawings" empties B's picture.
  b_stroke(0.30F);
  shot = b_.screen().when(
      [&](const Shot& s) {
        return around(s, on_b(picture_, {0.45F, 0.30F}), kRed, 30) > 3;
      },
      kLong);
  ASSERT_GT(around(shot, on_b(picture_, {0.45F, 0.30F}), kRed, 30), 3);
  a_drawing(true);
  const auto a_clear_all = middle(action_at(a_pen_, 3));
  (void)a_.x().move_pointer(static_cast<std::int16_t>(a_clear_all.first),
                            static_cast<std::int16_t>(a_clear_all.second));
  std::this_thread::sleep_for(200ms);
  a_.click(a_clear_all.first, a_clear_all.second);
  ASSERT_TRUE(eventually([&] { return marks().empty(); }, kLong)) << marks().size();
  shot = b_.screen().when(
      [&](const Shot& s) {
        return around(s, on_b(picture_, {0.45F, 0.30F}), kRed, 30) == 0;
      },
      kLong);
  EXPECT_EQ(around(shot, on_b(picture_, {0.45F, 0.30F}), kRed, 30), 0);
}

// Disabled while the first C press on B is lost: the palette stays one colour behind from then
// on. The tools, sizes, smart shapes, undo, redo, clearing and Escape steps pass.
TEST_F(DrawingEndToEnd, BsDrawingKeysChangeItsPaletteAndMarksAndNoneReachesA) {
  ASSERT_TRUE(a_.x().open_key_window(1000, 740, 0x00FF00));
  connect();
  if (HasFatalFailure()) return;
  // The chord, once: the palette shows, the pen chosen.
  const Box pen = b_drawing_on();
  ASSERT_NE(pen.x1, 0);
  const auto show = [&](const std::function<bool(const Shot&)>& ready, const std::string& what) {
    Shot shot = b_.screen().when(ready, 30s);
    if (!ready(shot)) shot.keep("drawing-end-to-end-keys");
    EXPECT_TRUE(ready(shot)) << what;
  };
  // Each tool key selects its tool's button; "1" goes back to the pen.
  const std::vector<std::pair<std::string, int>> tools{{"h", 1}, {"b", 2}, {"l", 3}, {"a", 4},
                                                       {"r", 5}, {"o", 6}, {"8", 7}, {"t", 8},
                                                       {"e", 9}, {"0", 9}, {"1", 0}, {"p", 0}};
  for (const auto& [key, tool] : tools) {
    b_keys({key});
    show(
        [&, tool = tool](const Shot& s) {
          for (int i = 0; i < 10; ++i)
            if (selected(s, tool_at(pen, i)) != (i == tool)) return false;
          return true;
        },
        "key " + key);
  }
  // C three times: Orange, Yellow, Lime; Shift+C: Yellow again.
  for (int colour = 1; colour <= 3; ++colour) {
    b_keys({"c"});
    show(
        [&](const Shot& s) {
          return ringed(s, swatch_at(pen, colour)) && !ringed(s, swatch_at(pen, colour - 1));
        },
        "C, colour " + std::to_string(colour));
  }
  b_keys({"shift+c"});
  show([&](const Shot& s) { return ringed(s, swatch_at(pen, 2)) && !ringed(s, swatch_at(pen, 3)); },
       "Shift+C");
  // "[": thin; "]": regular again; S: smart shapes off.
  b_keys({"bracketleft"});
  show([&](const Shot& s) { return selected(s, size_at(pen, 0)) && !selected(s, size_at(pen, 1)); },
       "[");
  b_keys({"bracketright"});
  show([&](const Shot& s) { return selected(s, size_at(pen, 1)) && !selected(s, size_at(pen, 0)); },
       "]");
  ASSERT_TRUE(selected(b_.screen().now(), size_at(pen, 3)));
  b_keys({"s"});
  show([&](const Shot& s) { return !selected(s, size_at(pen, 3)); }, "S");

  // A straight stroke now stays a yellow pen stroke of the regular width.
  b_stroke(0.30F);
  auto drawn = marks().at(0);
  EXPECT_EQ(drawn.tool, MarkTool::Pen);
  EXPECT_EQ(drawn.color, (zk::proto::Rgba{0xFD, 0xD8, 0x35, 0xFF}));
  EXPECT_FLOAT_EQ(drawn.width, 0.004F);
  Shot a_shot = a_.screen().when(
      [&](const Shot& s) {
        return around(s, on_a({0.45F, 0.30F}), kYellow, 12) > 3;
      },
      kLong);
  EXPECT_GT(around(a_shot, on_a({0.45F, 0.30F}), kYellow, 12), 3);

  // Ctrl+Z takes it back, Ctrl+Y brings it back with its id, Delete clears B's marks.
  b_keys({"ctrl+z"});
  ASSERT_TRUE(eventually([&] { return marks().empty(); }, kLong));
  b_keys({"ctrl+y"});
  ASSERT_TRUE(eventually([&] { return marks().size() == 1; }, kLong));
  EXPECT_EQ(marks().at(0).id, drawn.id);
  b_keys({"Delete"});
  ASSERT_TRUE(eventually([&] { return marks().empty(); }, kLong));
  // Escape ends drawing: the palette goes.
  b_keys({"Escape"});
  show([&](const Shot& s) { return !palette_pen(s) && !selected(s, size_at(pen, 1)); }, "Escape");
  EXPECT_TRUE(a_.x().key_events(1, 2s).empty()) << "B's drawing keys reached A";
}

TEST_F(DrawingEndToEnd, AsDrawingKeysCoverItsScreenAndAfterEscapeClicksGoThrough) {
  connect();
  if (HasFatalFailure()) return;
  a_drawing(true);
  if (HasFatalFailure()) return;
  auto overlay = a_.x().wait_for_window("zorvik-drawing", kLong);
  ASSERT_TRUE(overlay) << bar_log();
  // The monitor's size, one pixel above it; left alone by window managers.
  EXPECT_EQ(overlay->x, 0);
  EXPECT_EQ(overlay->y, -1);
  EXPECT_EQ(overlay->width, kAWidth);
  EXPECT_EQ(overlay->height, kAHeight);
  const auto info = zk::testsupport::run_tool(
      {"xwininfo", "-display", a_.display(), "-id", std::to_string(overlay->id)});
  EXPECT_NE(info.out.find("Override Redirect State: yes"), std::string::npos) << info.out;
  // It stays in the capture, which cannot leave a see-through window out.
  EXPECT_TRUE(a_.x().property32(overlay->id, "_ZORVIK_NO_CAPTURE").value().empty());
  // Drawing, it takes the pointer over the whole monitor.
  const auto taking = a_.x().input_rectangles(overlay->id);
  ASSERT_TRUE(taking);
  ASSERT_EQ(taking->size(), 1U);
  EXPECT_EQ(taking->at(0), (std::array<std::int32_t, 4>{0, 0, kAWidth, kAHeight}));
  // The palette, 16 right of and 108 below the overlay's corner: its frame's corner, then the
  // Pen button inside it.
  EXPECT_GE(a_pen_.x0, 16);
  EXPECT_LT(a_pen_.x0, 16 + 16);
  EXPECT_GE(a_pen_.y0, 107 + 22);
  EXPECT_LT(a_pen_.y0, 107 + 22 + 16);

  // A's drag shows on B.
  a_stroke(0.60F);
  Shot shot = b_.screen().when(
      [&](const Shot& s) {
        return around(s, on_b(picture_, {0.45F, 0.60F}), kRed, 30) > 3;
      },
      kLong);
  EXPECT_GT(around(shot, on_b(picture_, {0.45F, 0.60F}), kRed, 30), 3);

  // After Escape the overlay stays for the mark, but a click goes to the window below it.
  a_drawing(false, "Escape");
  ASSERT_TRUE(a_.x().open_click_window(600, 150, 100, 100, 0x2050D0));
  ASSERT_TRUE(eventually(
      [&] {
        const auto now = a_.x().input_rectangles(overlay->id);
        return now && now->empty();
      },
      kLong))
      << "the overlay still takes the pointer";
  // The overlay is above the window again, below only the bar itself, and still lets the click
  // through.
  const auto bar = a_.x().wait_for_window("zorvik-session-bar", kLong);
  ASSERT_TRUE(bar);
  ASSERT_TRUE(eventually(
      [&] {
        const auto order = a_.x().stacking().value();
        const auto at = [&](std::uint32_t id) { return std::ranges::find(order, id); };
        return order.size() >= 2 && order.back() == bar->id && at(overlay->id) == order.end() - 2;
      },
      kLong));
  a_.click(650, 200);
  const auto clicks = a_.x().clicks(1, 10s);
  ASSERT_EQ(clicks.size(), 1U);
  EXPECT_EQ(clicks[0], (std::array<std::int16_t, 2>{650, 200}));
  EXPECT_EQ(marks().size(), 1U);
}

// No compositor on A: see-through windows would show black there.
class DrawingWithoutACompositor : public DrawingEndToEnd {
 protected:
  bool composited() const override { return false; }
  // The bar's draw button is read from A's capture.
  bool bar_in_capture() const override { return true; }
};

TEST_F(DrawingWithoutACompositor, MarksShowCutToTheirPixelsAndTheBarCannotDraw) {
  connect();
  if (HasFatalFailure()) return;
  (void)b_drawing_on();
  if (HasFatalFailure()) return;
  b_stroke(0.30F);
  // The stroke on A's screen, the desktop right beside it.
  Shot shot = a_.screen().when(
      [&](const Shot& s) {
        return around(s, on_a({0.45F, 0.30F}), kRed, 12) > 3;
      },
      kLong);
  EXPECT_GT(around(shot, on_a({0.45F, 0.30F}), kRed, 12), 3);
  for (Fraction f : {Fraction{0.45F, 0.26F}, Fraction{0.45F, 0.36F}, Fraction{0.2F, 0.30F},
                     Fraction{0.5F, 0.8F}, Fraction{0.9F, 0.9F}})
    EXPECT_EQ(around(shot, on_a(f), kMagenta, 0), 49) << f.x << "," << f.y;

  // A highlighter stroke: in its middle every other pixel is the desktop's.
  b_keys({"h"});
  b_stroke(0.55F);
  const auto [hx, hy] = on_a({0.40F, 0.55F});
  const auto alternating = [&, hx = hx, hy = hy](const Shot& s) {
    int magenta = 0, other = 0, pattern = 0;
    for (int y = hy - 2; y <= hy + 2; ++y) {
      for (int x = hx - 20; x < hx + 20; ++x) {
        const bool m = s.at(x, y) == kMagenta;
        (m ? magenta : other)++;
        pattern += m != (s.at(x + 1, y) == kMagenta) && m != (s.at(x, y + 1) == kMagenta);
      }
    }
    return magenta > 80 && other > 80 && pattern > 160;
  };
  shot = a_.screen().when(alternating, kLong);
  EXPECT_TRUE(alternating(shot)) << "no see-through highlighter on A";
  // The pixels it shows are of its own colour, not that colour dimmed by its cover.
  int red = 0, shown = 0;
  for (int y = hy - 2; y <= hy + 2; ++y) {
    for (int x = hx - 20; x < hx + 20; ++x) {
      if (shot.at(x, y) == kMagenta) continue;
      ++shown;
      red += near(shot.at(x, y), kRed, 12);
    }
  }
  EXPECT_GT(red * 10, shown * 9) << red << " of " << shown << " shown pixels are red";

  // The bar's draw button: the pen icon's tip is the only thing of the drawing colour on the
  // bar. Its ink is dimmed, and a click on it does not start drawing.
  const auto tip_on_bar = [&](const Shot& s) -> std::optional<Box> {
    auto bar = a_.x().wait_for_window("zorvik-session-bar", 1s);
    if (!bar) return {};
    const Box box{bar->x, std::max<int>(bar->y, 0), bar->x + bar->width, bar->y + bar->height};
    if (s.count(box, kRed, 6) < 3) return {};
    return s.bounds(box, kRed, 6);
  };
  shot = a_.screen().when([&](const Shot& s) { return tip_on_bar(s).has_value(); }, 10s);
  if (!tip_on_bar(shot)) {
    // Folded: its tab unfolds it.
    auto bar = a_.x().wait_for_window("zorvik-session-bar", 1s);
    ASSERT_TRUE(bar);
    a_.click(bar->x + 60, std::max<int>(bar->y, 0) + 12);
    shot = a_.screen().when([&](const Shot& s) { return tip_on_bar(s).has_value(); }, kLong);
  }
  const auto tip = tip_on_bar(shot);
  ASSERT_TRUE(tip) << "no draw button on A's bar\n" << bar_log();
  const Box icon{tip->x0 - 2, tip->y1 - 16, tip->x0 + 16, tip->y1 + 2};
  const auto bright = [&](const Shot& s) {
    int n = 0;
    for (int y = icon.y0; y < icon.y1; ++y)
      for (int x = icon.x0; x < icon.x1; ++x) {
        const Rgb c = s.at(x, y);
        n += c.r > 170 && c.g > 170 && c.b > 170;
      }
    return n;
  };
  EXPECT_EQ(bright(shot), 0) << "the draw button is not dimmed";
  (void)a_.x().move_pointer(static_cast<std::int16_t>(tip->x0 + 5),
                            static_cast<std::int16_t>(tip->y0 - 5));
  std::this_thread::sleep_for(200ms);
  a_.click(tip->x0 + 5, tip->y0 - 5);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count_in_bar_log("drawing over this screen on"), 0U) << bar_log();
  auto overlay = a_.x().wait_for_window("zorvik-drawing", 1s);
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(a_.x().input_rectangles(overlay->id).value().empty());
}

}  // namespace
}  // namespace zorvik::gui::draw
