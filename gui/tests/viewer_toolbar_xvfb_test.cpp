// The session window's toolbar, menus and password card as a person uses them: a host shares
// Xvfb A on loopback; the session window runs on Xvfb B in this process, so the test finds each
// widget in the window's record of the frame; xdotool points, clicks and types on B, and the
// program's own capture of B (and of A's keyboard) judges what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "native_viewer.hpp"
#include "own_xvfb.hpp"
#include "screen_regions.hpp"
#include "xvfb_sharing.hpp"
#include "zk/client/client_env.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
using namespace zorvik::gui::xvfb_testing;
using widgets::WidgetRecord;
using Kind = ConnectionState::Kind;

// A's screen: squares of 60 pixels in colours of a fixed pseudo-random run.
constexpr int kSquare = 60;
std::uint32_t square_colour(int column, int row) {
  std::uint32_t seed = static_cast<std::uint32_t>(row * 97 + column) * 2654435761U + 12345U;
  seed ^= seed >> 13;
  return (seed * 1664525U + 1013904223U) >> 8 & 0xFFFFFF;
}

class ViewerToolbarOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!start_xvfb("1920x1080x24", a_, xa_) || !start_xvfb("1920x1080x24", b_, xb_)) return;
    for (int row = 0; row * kSquare < 1080; ++row) {
      for (int column = 0; column * kSquare < 1920; ++column) {
        ASSERT_TRUE(xa_->fill(static_cast<std::int16_t>(column * kSquare),
                              static_cast<std::int16_t>(row * kSquare), kSquare, kSquare,
                              square_colour(column, row)));
      }
    }
    ::setenv("DISPLAY", b_->display().c_str(), 1);
  }

  // Runs the session window on B, connected to `sharing` with `password`, until `drive` (on a
  // thread of its own) returns.
  void run(SharingHost& sharing, const std::string& password, bool floating,
           const std::function<void(const zk::testsupport::XWindow&)>& drive) {
    settings_->floating_toolbar = floating;
    window_ = window_to_host(runner_, sharing.port, password, "tester", settings_);
    ASSERT_TRUE(window_);
    auto shown = std::make_shared<std::atomic<bool>>(true);
    std::thread driver([&] {
      auto window = xb_->wait_for_window("zorvik-session", 30s);
      auto main = xb_->wait_for_window("zorvik-test-main", 30s);
      if (window && main) {
        // The main window out of the session window's way.
        (void)xdotool({"windowmove", "--sync", std::to_string(main->id), "1590", "870"});
        drive(*window);
      } else {
        ADD_FAILURE() << "the windows did not open";
      }
      *shown = false;
      if (window) (void)xb_->request_close(window->id);
      if (main) (void)xb_->request_close(main->id);
    });
    const zk::Status ran = run_viewer_while(window_, shown, "viewer test");
    driver.join();
    EXPECT_TRUE(ran) << ran.error().chained_text();
  }

  template <class F>
  auto with_window(F f) {
    std::lock_guard lock(window_->mutex);
    return f(window_->window);
  }
  // The widget with this label (and kind) in a recent frame, within 10 s.
  std::optional<WidgetRecord> widget(std::string_view label, std::string_view kind = {},
                                     bool by_id = false, std::chrono::milliseconds limit = 10s) {
    std::optional<WidgetRecord> found;
    (void)eventually(
        [&] {
          return with_window([&](SessionWindow& w) {
            for (const auto& r : w.widgets()) {
              if ((by_id ? r.id : r.label) == label && (kind.empty() || r.kind == kind)) {
                found = r;
                return true;
              }
            }
            return false;
          });
        },
        limit);
    return found;
  }
  bool gone(std::string_view id) {
    return eventually([&] {
      return with_window([&](SessionWindow& w) {
        for (const auto& r : w.widgets())
          if (r.id == id) return false;
        return true;
      });
    });
  }
  void point(const zk::testsupport::XWindow& win, float x, float y) {
    EXPECT_EQ(xdotool({"mousemove", "--sync", std::to_string(win.x + static_cast<int>(x)),
                       std::to_string(win.y + static_cast<int>(y))})
                  .status,
              0);
  }
  // Waits until the window has drawn `count` frames after this call (an idle window draws at
  // least every 500 ms).
  bool frames_pass(std::uint64_t count = 2) {
    const std::uint64_t from = with_window([](SessionWindow& w) { return w.frames_drawn(); });
    return eventually([&] {
      return with_window([](SessionWindow& w) { return w.frames_drawn(); }) >= from + count;
    });
  }
  void click(const zk::testsupport::XWindow& win, std::string_view label,
             std::string_view kind = {}) {
    // Where it settled: a drop-down takes its place in the frames after it opened.
    std::optional<WidgetRecord> target = widget(label, kind);
    for (int i = 0; i < 10 && target; ++i) {
      ASSERT_TRUE(frames_pass());
      const auto again = widget(label, kind);
      if (again && again->rect == target->rect) break;
      target = again;
    }
    ASSERT_TRUE(target) << label;
    point(win, (target->interact.min_x + target->interact.max_x) / 2.0F,
          (target->interact.min_y + target->interact.max_y) / 2.0F);
    // The window has seen the pointer arrive before the press, and the press before the
    // release: held as a person holds it, over more than one frame.
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"mouseup", "1"}).status, 0);
    ASSERT_TRUE(frames_pass());
  }
  bool wait_state(Kind kind) {
    return eventually(
        [&] { return with_window([&](SessionWindow& w) { return w.state().kind == kind; }); });
  }

  zk::testsupport::ToolRun xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + b_->display(), "xdotool"});
    return zk::testsupport::run_tool(args, 30s);
  }
  std::optional<zk::media::CapturedFrame> capture_b() {
    if (!capturer_) {
      auto backend = zk::media::open_x11_capture_backend(b_->display().c_str());
      if (!backend) return std::nullopt;
      auto opened = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      if (!opened) return std::nullopt;
      capturer_.emplace(std::move(*opened));
    }
    auto frame = capturer_->next_frame(10ms);
    if (frame && *frame) return **frame;
    if (capturer_->last_picture()) return *capturer_->last_picture();
    return std::nullopt;
  }
  static Rgb pixel(const zk::media::CapturedFrame& f, int x, int y) {
    const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 4];
    return {p[0], p[1], p[2]};
  }

  // Whether B shows A's squares in the picture rectangle `shown` (window coordinates) at
  // `scale`, from A's top-left corner, leaving out what lies in `covered`; 90 % of the squares'
  // centres must match.
  bool shows_squares(const zk::testsupport::XWindow& win, const Rect& shown, float scale,
                     const std::optional<Rect>& covered = std::nullopt) {
    int matching = 0, compared = 0;
    const bool ok = eventually(
        [&] {
          auto f = capture_b();
          if (!f) return false;
          matching = compared = 0;
          for (int row = 0; row * kSquare < 1080; ++row) {
            for (int column = 0; column * kSquare < 1920; ++column) {
              const float x = shown.min_x + (column * kSquare + kSquare / 2) * scale;
              const float y = shown.min_y + (row * kSquare + kSquare / 2) * scale;
              if (x < shown.min_x + 4 || y < shown.min_y + 4 || x > shown.max_x - 4 ||
                  y > shown.max_y - 4)
                continue;
              if (covered && covered->contains(x, y)) continue;
              ++compared;
              const Rgb got =
                  mean(*f, win.x + static_cast<int>(x) - 2, win.y + static_cast<int>(y) - 2, 4, 4);
              matching += near(got, square_colour(column, row), 14) ? 1 : 0;
            }
          }
          return compared > 20 && matching * 10 >= compared * 9;
        },
        15s);
    if (!ok) ADD_FAILURE() << matching << " of " << compared << " squares match";
    return ok;
  }

  // Ends the window's session when it goes out of scope.
  struct Ending {
    ViewerToolbarOnXvfb& test;
    ~Ending() {
      test.with_window([](SessionWindow& w) { w.close(); });
    }
  };

  std::optional<zk::testsupport::Xvfb> a_, b_;
  std::optional<zk::testsupport::XClient> xa_, xb_;
  std::optional<zk::media::ScreenCapturer> capturer_;
  zk::testsupport::AsyncRunner runner_{2};
  std::shared_ptr<SettingsView> settings_ = std::make_shared<SettingsView>();
  std::shared_ptr<SharedWindow> window_;
};

TEST_F(ViewerToolbarOnXvfb, PasswordCardThenTheDockedToolbarsViewAndActionsAndEndSession) {
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  run(sharing, "", false, [&](const zk::testsupport::XWindow& win) {
    // Asked without a password, the host wants one: the white card, centred.
    const auto card = widget("password-card", "card", true);
    ASSERT_TRUE(card);
    EXPECT_NEAR((card->rect.min_x + card->rect.max_x) / 2.0F, win.width / 2.0F, 1.0F);
    ASSERT_TRUE(eventually([&] {
      auto f = capture_b();
      if (!f) return false;
      // Along a row just inside its top edge: white from edge to edge, the screen beside it.
      const int y = win.y + static_cast<int>(card->rect.min_y) + 12;
      int left = win.x + win.width / 2, right = left;
      while (left > win.x && near(pixel(*f, left - 1, y), 0xFFFFFF, 3))
        --left;
      while (right < win.x + win.width - 1 && near(pixel(*f, right + 1, y), 0xFFFFFF, 3))
        ++right;
      const int width = right - left + 1;
      return std::abs(width - static_cast<int>(card->rect.max_x - card->rect.min_x)) <= 4 &&
             std::abs((left + right) / 2 - (win.x + win.width / 2)) <= 2;
    })) << "no white card centred on B";

    // A wrong password: "Wrong password" in the danger colour, the field empty and focused.
    EXPECT_EQ(xdotool({"windowfocus", "--sync", std::to_string(win.id)}).status, 0);
    EXPECT_EQ(xdotool({"type", "--delay", "30", "not-the-password"}).status, 0);
    EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
    const auto wrong = widget("Wrong password", "label");
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(eventually([&] {
      const auto field = widget("Password", "field");
      return field && field->selected;
    })) << "the field does not have the keyboard";
    EXPECT_TRUE(with_window([](SessionWindow& w) { return w.password_input().empty(); }));
    EXPECT_TRUE(eventually([&] {
      auto f = capture_b();
      if (!f) return false;
      int red = 0;
      for (int y = static_cast<int>(wrong->rect.min_y); y < wrong->rect.max_y; ++y)
        for (int x = static_cast<int>(wrong->rect.min_x); x < wrong->rect.max_x; ++x)
          red += near(pixel(*f, win.x + x, win.y + y), 0xD9534F, 24) ? 1 : 0;
      return red > 20;
    })) << "\"Wrong password\" is not drawn in the danger colour";
    // The right one, typed straight into the field, connects.
    EXPECT_EQ(xdotool({"type", "--delay", "30", sharing.host->status().otp}).status, 0);
    EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
    ASSERT_TRUE(wait_state(Kind::Connected));
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.size() == 1; }));

    // The docked band across the top is #17332A.
    const auto band = widget("session.toolbar", "panel", true);
    ASSERT_TRUE(band);
    EXPECT_TRUE(eventually([&] {
      auto f = capture_b();
      if (!f) return false;
      for (int x = 4; x < win.width - 4; x += 5)
        if (!near(pixel(*f, win.x + x, win.y + 2), 0x17332A, 2)) return false;
      return near(mean(*f, win.x + win.width / 2 + 40, win.y + 1, 40, 3), 0x17332A, 2);
    })) << "the band is not #17332A";

    // Fitted: A's 1920 x 1080 at 2/3 below the band.
    const auto fitted = [&] {
      std::optional<Rect> r;
      (void)eventually([&] {
        r = with_window([](SessionWindow& w) { return w.picture_rect(); });
        return r.has_value();
      });
      return r;
    };
    auto shown = fitted();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->width(), 1280.0F, 1.0F);
    EXPECT_TRUE(shows_squares(win, *shown, 2.0F / 3.0F));

    // View → Original size: A's pixels 1:1 from its top-left corner.
    click(win, "View", "menu");
    click(win, "Original size", "selectable");
    ASSERT_TRUE(eventually([&] { return with_window([](SessionWindow& w) { return !w.fit(); }); }));
    const auto entry = widget("Optimize quality", "selectable");
    ASSERT_TRUE(entry);
    // The open menu covers its corner of the picture.
    const Rect menu{0, 0, entry->rect.max_x + 40.0F, entry->rect.max_y + 200.0F};
    shown = fitted();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shows_squares(win, *shown, 1.0F, menu));
    // Fit to window refits.
    click(win, "Fit to window", "selectable");
    ASSERT_TRUE(eventually([&] { return with_window([](SessionWindow& w) { return w.fit(); }); }));
    shown = fitted();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shows_squares(win, *shown, 2.0F / 3.0F, menu));

    // A click on the band's empty middle closes the menu.
    const auto lock = widget("🔒 full control", "label");
    ASSERT_TRUE(lock);
    point(win, lock->rect.min_x - 40.0F, (band->rect.min_y + band->rect.max_y) / 2.0F);
    EXPECT_EQ(xdotool({"click", "1"}).status, 0);
    EXPECT_TRUE(eventually([&] { return !widget("Fit to window", "selectable", false, 200ms); }));

    // A Shift held through the window is down at A; View only releases it there, and clicks no
    // longer reach A.
    const auto shift = xa_->keycode_of(0xffe2);
    ASSERT_TRUE(shift && *shift != 0);
    point(win, shown->min_x + 900.0F, shown->min_y + 500.0F);
    EXPECT_EQ(xdotool({"keydown", "Shift_R"}).status, 0);
    EXPECT_TRUE(eventually([&] { return xa_->key_down(*shift).value_or(false); }))
        << "Shift did not reach A";
    if (!widget("Actions", "menu")) ADD_FAILURE() << "no Actions menu";
    click(win, "Actions", "menu");
    if (!widget("View only (disable my input)", "checkbox")) click(win, "Actions", "menu");
    click(win, "View only (disable my input)", "checkbox");
    ASSERT_TRUE(
        eventually([&] { return with_window([](SessionWindow& w) { return w.view_only(); }); }));
    EXPECT_TRUE(eventually([&] { return !xa_->key_down(*shift).value_or(true); }))
        << "Shift stayed down at A";
    EXPECT_EQ(xdotool({"keyup", "Shift_R"}).status, 0);
    const auto before = xa_->pointer_position();
    ASSERT_TRUE(before);
    // A point of the picture far from where A's pointer is.
    const float px = before->first < 960 ? shown->max_x - 100.0F : shown->min_x + 100.0F;
    point(win, px, shown->max_y - 100.0F);
    EXPECT_EQ(xdotool({"click", "1"}).status, 0);
    // The window has taken the click; anything it sent would reach A well within the second.
    ASSERT_TRUE(frames_pass());
    std::this_thread::sleep_for(1s);
    const auto after = xa_->pointer_position();
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before) << "the pointer moved at A while View only was on";

    // End session: the host lists no session and the window closes.
    click(win, "End session", "button");
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }));
    EXPECT_TRUE(
        eventually([&] { return with_window([](SessionWindow& w) { return !w.is_open(); }); }));
  });
}

TEST_F(ViewerToolbarOnXvfb, FullScreenCoversBWithTheHandleAndTheChordLeavesIt) {
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  zk::testsupport::LogCapture log;
  run(sharing, sharing.host->status().otp, false, [&](const zk::testsupport::XWindow& win) {
    ASSERT_TRUE(wait_state(Kind::Connected));
    click(win, "View", "menu");
    const auto entry = widget("Full screen", "button");
    ASSERT_TRUE(entry) << "the View menu did not open";
    click(win, "Full screen", "button");
    ASSERT_TRUE(eventually([&] {
      return with_window([](SessionWindow& w) {
        const auto r = w.picture_rect();
        return w.fullscreen() && r && r->width() >= 1919.0F && r->height() >= 1079.0F;
      });
    })) << "not in full screen: "
        << with_window([](SessionWindow& w) {
             const auto r = w.picture_rect();
             return fmt::format("wanted {} picture {}x{}", w.fullscreen(), r ? r->width() : 0.0F,
                                r ? r->height() : 0.0F);
           })
        << "\n"
        << ::testing::PrintToString(log.matching("session window")) << entry->rect.min_x << ","
        << entry->rect.min_y << " " << entry->rect.max_x << "," << entry->rect.max_y << " "
        << entry->layer_id;
    const zk::testsupport::XWindow screen{win.id, 0, 0, 1920, 1080};
    // Off the handle, the notice out of the way below.
    point(screen, 960, 700);
    ASSERT_TRUE(widget("float-handle1", "handle", true));
    EXPECT_TRUE(shows_squares(screen, Rect{0, 0, 1920, 1080}, 1.0F, Rect{0, 0, 1920, 150}));
    // The handle at the top middle: mint at 75 % over A's square there.
    const auto over_square = [](std::uint32_t mint, std::uint32_t under) {
      std::uint32_t out = 0;
      for (int shift : {16, 8, 0}) {
        const double c = 0.75 * (mint >> shift & 0xFF) + 0.25 * (under >> shift & 0xFF);
        out |= static_cast<std::uint32_t>(c + 0.5) << shift;
      }
      return out;
    };
    const std::uint32_t handle = over_square(0x3EB489, square_colour(16, 0));
    Rgb seen{};
    EXPECT_TRUE(eventually([&] {
      auto f = capture_b();
      if (f) seen = mean(*f, 966, 1, 34, 2);
      return f && near(seen, handle, 8);
    })) << "no handle at the top middle: "
        << seen[0] << "," << seen[1] << "," << seen[2];

    // The pointer on the handle brings the row, its status after its contents in the same line.
    point(screen, 1000, 2);
    ASSERT_TRUE(widget("float-toolbar1", "area", true));
    const auto end = widget("End session", "button");
    EXPECT_TRUE(end);
    std::optional<WidgetRecord> status;
    EXPECT_TRUE(eventually([&] {
      with_window([&](SessionWindow& w) {
        for (const auto& r : w.widgets())
          if (r.label.starts_with("🔒")) status = r;
      });
      return status.has_value();
    })) << "no status in the row";
    if (end && status) {
      EXPECT_LT(status->rect.min_y, end->rect.max_y) << "the status starts a line of its own";
      EXPECT_GT(status->rect.min_x, end->rect.max_x);
    }
    std::this_thread::sleep_for(300ms);
    if (auto f = capture_b()) testing::Shot(*f).keep("floating-toolbar-revealed");
    // 0.7 s after leaving it only the handle. The row lingers from the last frame that saw the
    // pointer on it, so the clock starts at a fresh one (a window at rest draws only every half
    // second), and before the move: a loaded machine may hold xdotool back after the window has
    // already seen the pointer go.
    ASSERT_TRUE(frames_pass(1));
    const auto left_at = std::chrono::steady_clock::now();
    point(screen, 960, 700);
    EXPECT_TRUE(gone("float-toolbar1"));
    EXPECT_GE(std::chrono::steady_clock::now() - left_at, 600ms);
    EXPECT_TRUE(widget("float-handle1", "handle", true));

    // Right Ctrl + Right Alt + F leaves full screen.
    EXPECT_EQ(xdotool({"key", "Control_R+Alt_R+f"}).status, 0);
    EXPECT_TRUE(
        eventually([&] { return with_window([](SessionWindow& w) { return !w.fullscreen(); }); }));
    click(win, "End session", "button");
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }));
  });
}

// The PSNR in dB of `b` against `a`, two pictures of one size.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(a[i + c]) - b[i + c];
      sum += d * d;
    }
    n += 3;
  }
  const double mse = std::max(sum / static_cast<double>(std::max<std::size_t>(n, 1)), 1e-3);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(ViewerToolbarOnXvfb, ScreenshotRecordingCtrlAltDelAndRemoteSystemReachTheirEnds) {
  zk::testsupport::TempDir dir;
  const std::filesystem::path shots = dir.path() / "shots", videos = dir.path() / "videos";
  settings_->capture_folders.set({shots, videos});
  std::vector<std::uint8_t> keys;
  for (std::uint32_t sym : {0xffe3U, 0xffe9U, 0xffffU}) {
    auto code = xa_->keycode_of(sym);
    ASSERT_TRUE(code && *code != 0) << sym;
    keys.push_back(*code);
  }
  // A's own capture, for judging the screenshot; then a program on A takes the keyboard.
  std::optional<zk::media::CapturedFrame> reference;
  {
    auto backend = zk::media::open_x11_capture_backend(a_->display().c_str());
    ASSERT_TRUE(backend);
    auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
    ASSERT_TRUE(capturer);
    ASSERT_TRUE(eventually([&] {
      auto f = capturer->next_frame(10ms);
      if (f && *f) reference = **f;
      return reference.has_value();
    }));
  }
  ASSERT_TRUE(xa_->open_key_window(1860, 1020, 0x808080));
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  const auto notice = [&](std::string_view start) {
    std::optional<std::string> found;
    (void)eventually([&] {
      return with_window([&](SessionWindow& w) {
        for (const auto& n : w.notices()) {
          if (n.text.starts_with(start)) found = n.text;
        }
        return found.has_value();
      });
    });
    return found;
  };
  run(sharing, sharing.host->status().otp, false, [&](const zk::testsupport::XWindow& win) {
    // However the test ends, the session ends before its native window goes.
    const Ending ending{*this};
    ASSERT_TRUE(wait_state(Kind::Connected));
    std::optional<Rect> shown;
    ASSERT_TRUE(eventually([&] {
      shown = with_window([](SessionWindow& w) { return w.picture_rect(); });
      return shown.has_value();
    }));
    ASSERT_TRUE(shows_squares(win, *shown, shown->width() / 1920.0F));
    // Control comes a moment after the picture, and with it the Files button before 📷: the row
    // is pressed once it holds both.
    ASSERT_TRUE(widget("🔒 full control", "label", false, 30s));
    ASSERT_TRUE(widget("📁 Files", {}, false, 30s));

    // 📷: the PNG in the screenshot folder is A's screen, named by the notice.
    click(win, "📷");
    const auto saved = notice("Screenshot saved: ");
    ASSERT_TRUE(saved);
    const std::filesystem::path png = saved->substr(std::string_view("Screenshot saved: ").size());
    EXPECT_EQ(png.parent_path(), shots);
    const std::string bytes = slurp(png);
    auto picture = zk::media::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 1U << 24);
    ASSERT_TRUE(picture) << picture.error().chained_text();
    ASSERT_EQ(picture->width, reference->width);
    ASSERT_EQ(picture->height, reference->height);
    EXPECT_GT(psnr(reference->pixels, picture->pixels), 30.0);

    // A folder under a regular file: the error with its cause, and the session goes on.
    std::ofstream(dir.path() / "plain") << "x";
    settings_->capture_folders.set({dir.path() / "plain" / "sub", videos});
    click(win, "📷");
    const auto failed = notice("Screenshot failed: ");
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with("Screenshot failed: cannot create " +
                                    (dir.path() / "plain" / "sub").string() + ": "))
        << *failed;
    EXPECT_TRUE(with_window([](SessionWindow& w) { return w.state().kind == Kind::Connected; }));

    // ⏺ Record twice: a Matroska file with an H.264 track, named by the second notice.
    click(win, "⏺ Record");
    ASSERT_TRUE(notice("Recording the screen and its sound to "));
    ASSERT_TRUE(eventually([&] {
      return with_window([](SessionWindow& w) {
        auto status = w.session().recording_status();
        return status && status->elapsed > std::chrono::seconds(1);
      });
    }));
    std::optional<WidgetRecord> stop;
    ASSERT_TRUE(eventually([&] {
      stop = with_window([](SessionWindow& w) -> std::optional<WidgetRecord> {
        for (const auto& r : w.widgets())
          if (r.label.starts_with("⏹ ")) return r;
        return std::nullopt;
      });
      return stop.has_value();
    }));
    point(win, (stop->interact.min_x + stop->interact.max_x) / 2.0F,
          (stop->interact.min_y + stop->interact.max_y) / 2.0F);
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"mouseup", "1"}).status, 0);
    const auto recorded = notice("Recording saved: ");
    ASSERT_TRUE(recorded);
    const std::string mkv = recorded->substr(std::string_view("Recording saved: ").size());
    EXPECT_EQ(std::filesystem::path(mkv).parent_path(), videos);
    const auto probe =
        zk::testsupport::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                   "-show_entries", "stream=codec_name", "-of", "csv=p=0", mkv},
                                  30s);
    EXPECT_EQ(probe.out, "h264\n") << probe.err;

    // "Ctrl + Alt + Del" reaches A as Control, Alt and Delete.
    click(win, "Send keys");
    click(win, "Ctrl + Alt + Del");
    const std::vector<std::pair<std::uint8_t, bool>> want{{keys[0], true},  {keys[1], true},
                                                          {keys[2], true},  {keys[2], false},
                                                          {keys[1], false}, {keys[0], false}};
    EXPECT_EQ(xa_->key_events(want.size(), 15s), want);

    // "Remote system info": A's name, its system text, its screen and its key.
    click(win, "Actions");
    click(win, "Remote system info");
    ASSERT_TRUE(widget("Key fingerprint", "label"));
    const auto rows = with_window([](SessionWindow& w) {
      std::map<std::string, std::string> out;
      const auto& r = w.widgets();
      for (std::size_t i = 0; i + 1 < r.size(); ++i) {
        for (const char* name : {"Device", "OS", "Displays", "Key fingerprint"})
          if (r[i].label == name && r[i + 1].kind == "label") out[name] = r[i + 1].label;
      }
      return out;
    });
    EXPECT_EQ(rows.at("Device"), "test-pc");
    EXPECT_EQ(rows.at("OS"), "Linux (test)");
    EXPECT_EQ(rows.at("Displays"), "1920×1080");
    EXPECT_FALSE(rows.at("Key fingerprint").empty());
    click(win, "End session", "button");
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }));
  });
}

TEST_F(ViewerToolbarOnXvfb, AHeldKeyStaysDownAndTheRelativeMouseLocksMovesAndIsFreed) {
  auto a_key = xa_->keycode_of(0x61);
  ASSERT_TRUE(a_key && *a_key != 0);
  // A's own repeats would read as releases: a held key is judged by presses and releases alone.
  ASSERT_EQ(zk::testsupport::run_tool({"xset", "-display", a_->display(), "r", "off"}, 30s).status,
            0);
  ASSERT_TRUE(xa_->open_key_window(1860, 1020, 0x808080));
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  run(sharing, sharing.host->status().otp, false, [&](const zk::testsupport::XWindow& win) {
    // However the test ends, the session ends before its native window goes.
    const Ending ending{*this};
    ASSERT_TRUE(wait_state(Kind::Connected));
    std::optional<Rect> shown;
    ASSERT_TRUE(eventually([&] {
      shown = with_window([](SessionWindow& w) { return w.picture_rect(); });
      return shown.has_value();
    }));
    const float cx = (shown->min_x + shown->max_x) / 2.0F,
                cy = (shown->min_y + shown->max_y) / 2.0F;
    EXPECT_EQ(xdotool({"windowfocus", "--sync", std::to_string(win.id)}).status, 0);
    point(win, cx, cy);

    // Single presses off: a key held on B stays down on A until it is released.
    EXPECT_EQ(xdotool({"keydown", "a"}).status, 0);
    EXPECT_EQ(xa_->key_events(1, 15s),
              (std::vector<std::pair<std::uint8_t, bool>>{{*a_key, true}}));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(xa_->key_events(2, 500ms).size(), 1U) << "released while still held";
    EXPECT_EQ(xdotool({"keyup", "a"}).status, 0);
    EXPECT_EQ(xa_->key_events(2, 15s),
              (std::vector<std::pair<std::uint8_t, bool>>{{*a_key, true}, {*a_key, false}}));

    // Relative mouse: a click locks the pointer, B's motion moves A's the same way, and
    // Right Ctrl + Right Alt + M frees it.
    // (The Controls menu's switch is judged headless; here what it switches.)
    with_window([](SessionWindow& w) { w.set_relative_mouse(true); });
    point(win, cx, cy);
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"click", "1"}).status, 0);
    ASSERT_TRUE(eventually(
        [&] { return with_window([](SessionWindow& w) { return w.pointer_locked(); }); }));
    std::optional<std::pair<std::int16_t, std::int16_t>> before;
    ASSERT_TRUE(eventually([&] {
      auto now = xa_->pointer_position();
      if (!now) return false;
      const bool still = before && *before == *now;
      before = *now;
      std::this_thread::sleep_for(300ms);
      return still;
    }));
    EXPECT_EQ(xdotool({"mousemove_relative", "--", "40", "25"}).status, 0);
    std::pair<std::int16_t, std::int16_t> at{};
    EXPECT_TRUE(eventually([&] {
      auto now = xa_->pointer_position();
      if (now) at = *now;
      return now && std::abs(now->first - before->first - 40) <= 2 &&
             std::abs(now->second - before->second - 25) <= 2;
    })) << before->first
        << "," << before->second << " -> " << at.first << "," << at.second;
    // Each key of the chord in a frame of its own, as a person's keys come.
    for (const char* step : {"Control_R", "Alt_R", "m"}) {
      EXPECT_EQ(xdotool({"keydown", step}).status, 0);
      ASSERT_TRUE(frames_pass());
    }
    for (const char* step : {"m", "Alt_R", "Control_R"}) {
      EXPECT_EQ(xdotool({"keyup", step}).status, 0);
      ASSERT_TRUE(frames_pass());
    }
    EXPECT_TRUE(eventually(
        [&] { return with_window([](SessionWindow& w) { return !w.pointer_locked(); }); }));
    click(win, "End session", "button");
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }));
  });
}

TEST_F(ViewerToolbarOnXvfb, TheClipboardMenuMovesClipboardsAsTheModeAllows) {
  const auto put = [](const std::string& display, const std::string& text) {
    // xclip stays behind to hold the selection; its streams must not hold the run open.
    return zk::testsupport::run_tool({"sh", "-c",
                                      "printf %s '" + text + "' | xclip -display " + display +
                                          " -selection clipboard >/dev/null 2>&1"},
                                     30s)
        .status;
  };
  const auto read = [](const std::string& display) {
    return zk::testsupport::run_tool(
        {"xclip", "-display", display, "-selection", "clipboard", "-o"}, 10s);
  };
  SharingHost sharing(a_->display(), [](settings::Config& c) { c.share_clipboard = true; });
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  const auto notice = [&](std::string_view text) {
    return eventually([&] {
      return with_window([&](SessionWindow& w) {
        for (const auto& n : w.notices())
          if (n.text == text) return true;
        return false;
      });
    });
  };
  struct ModeBack {
    ~ModeBack() { zk::client::set_clipboard_mode(zk::client::ClipboardMode::BothWays); }
  } mode_back;

  // To the remote computer: B's text goes to A, and both are emptied.
  zk::client::set_clipboard_mode(zk::client::ClipboardMode::ToRemote);
  ASSERT_EQ(put(b_->display(), "from B"), 0);
  const std::string to_remote_password = sharing.host->status().otp;
  run(sharing, to_remote_password, false, [&](const zk::testsupport::XWindow& win) {
    const Ending ending{*this};
    ASSERT_TRUE(wait_state(Kind::Connected));
    click(win, "📋 Clipboard");
    EXPECT_FALSE(widget("⬇ Get their clipboard", {}, false, 1s));
    click(win, "⬆ Send my clipboard to theirs");
    EXPECT_TRUE(notice("Your clipboard is on theirs now."));
    // The drop-down closed with the action: nothing hides the notice.
    EXPECT_TRUE(eventually([&] {
      return with_window([](SessionWindow& w) {
        return std::none_of(w.widgets().begin(), w.widgets().end(), [](const WidgetRecord& r) {
          return r.label == "✖ Empty both clipboards";
        });
      });
    })) << "the Clipboard menu stays open";
    std::this_thread::sleep_for(300ms);
    if (auto f = capture_b()) testing::Shot(*f).keep("clipboard-after-send");
    EXPECT_TRUE(eventually([&] { return read(a_->display()).out == "from B"; }))
        << read(a_->display()).out;
    click(win, "📋 Clipboard");
    click(win, "✖ Empty both clipboards");
    EXPECT_TRUE(notice("Both clipboards are empty now."));
    EXPECT_TRUE(eventually([&] { return read(a_->display()).out.empty(); }));
    EXPECT_TRUE(read(b_->display()).out.empty());
  });
  // The window's end ends the session.
  EXPECT_TRUE(sharing.wait_ended(to_remote_password));

  // From the remote computer: A's text, shared, comes to B.
  zk::client::set_clipboard_mode(zk::client::ClipboardMode::FromRemote);
  ASSERT_EQ(put(a_->display(), "from A"), 0);
  const std::string from_remote_password = sharing.host->status().otp;
  run(sharing, from_remote_password, false, [&](const zk::testsupport::XWindow& win) {
    const Ending ending{*this};
    ASSERT_TRUE(wait_state(Kind::Connected));
    click(win, "📋 Clipboard");
    EXPECT_FALSE(widget("⬆ Send my clipboard to theirs", {}, false, 1s));
    click(win, "⬇ Get their clipboard");
    EXPECT_TRUE(notice("Their clipboard (text) is on yours now."));
    EXPECT_EQ(read(b_->display()).out, "from A");
  });
  // The window's end ends the session.
  EXPECT_TRUE(sharing.wait_ended(from_remote_password));

  // Off: no Clipboard button.
  zk::client::set_clipboard_mode(zk::client::ClipboardMode::Off);
  const std::string off_password = sharing.host->status().otp;
  run(sharing, off_password, false, [&](const zk::testsupport::XWindow&) {
    const Ending ending{*this};
    ASSERT_TRUE(wait_state(Kind::Connected));
    ASSERT_TRUE(widget("📁 Files"));
    EXPECT_FALSE(widget("📋 Clipboard", {}, false, 2s));
  });
  // The window's end ends the session.
  EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }));
}

}  // namespace
}  // namespace zorvik::gui::viewer
