// The program itself as the viewer of bench/session_latency: `zorvik --connect 127.0.0.1:PORT`
// with a home of its own (default settings) on the viewer's display, the host's password typed
// in, and full screen chosen from the toolbar's View menu, all through XTest as a person does.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "latency_screens.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zk::bench {

inline std::uint32_t rgb_of(const zorvik::gui::Colour& c) {
  return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// Runs of pixels near `rgb` along a line, at least `shortest` long: [from, to).
inline std::vector<std::pair<int, int>> runs_of(const std::vector<std::uint32_t>& line,
                                                std::uint32_t rgb, int shortest) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int i = 0; i <= static_cast<int>(line.size()); ++i) {
    const bool in = i < static_cast<int>(line.size()) && near_rgb(line[i], rgb, 3);
    if (in && start < 0) start = i;
    if (!in && start >= 0) {
      if (i - start >= shortest) runs.emplace_back(start, i);
      start = -1;
    }
  }
  return runs;
}

class ProgramViewer {
 public:
  // `settings` is written as the program's settings file before it starts, when not empty.
  ProgramViewer(std::string binary, std::string display, std::string relay_url,
                std::string settings = {})
      : binary_(std::move(binary)), display_(std::move(display)), relay_(std::move(relay_url)) {
    home_ = std::filesystem::temp_directory_path() /
            ("zk-latency-program-" + std::to_string(::getpid()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this) % 100000));
    std::filesystem::create_directories(home_ / "config" / "zorvik-support");
    if (!settings.empty())
      std::ofstream(home_ / "config" / "zorvik-support" / "config.json") << settings;
    log_ = home_ / "zorvik.log";
  }
  ~ProgramViewer() {
    if (child_ && x_) {
      // Both windows closed as a window manager closes them; the program then ends on its own.
      using namespace std::chrono_literals;
      if (window_) (void)x_->request_close(window_->id);
      if (auto support = x_->wait_for_window("zorvik-support", 1s))
        (void)x_->request_close(support->id);
      (void)child_->wait();
    }
    child_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  ProgramViewer(const ProgramViewer&) = delete;
  ProgramViewer& operator=(const ProgramViewer&) = delete;

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  const std::string& failure() const { return failure_; }

  // Starts the program, connects with `password` and turns full screen on; false (and a
  // reason in failure()) when a step did not happen.
  bool connect(const std::string& address, const std::string& password) {
    using namespace std::chrono_literals;
    auto x = zk::testsupport::XClient::connect(display_);
    if (!x) return fail("cannot reach the viewer's display");
    x_.emplace(std::move(*x));
    child_ = std::make_unique<zk::testsupport::ChildProcess>(std::vector<std::string>{
        "env", "DISPLAY=" + display_, "HOME=" + home_.string(),
        "XDG_CONFIG_HOME=" + (home_ / "config").string(), "ZORVIK_NO_SESSION_BAR=1", binary_,
        "--relay", relay_, "--log-file", log_.string(), "--debug", "--connect", address});
    auto window = x_->wait_for_window("zorvik-session", 60s);
    if (!window) return fail("the session window never opened");
    window_ = *window;
    // Asked without a password, the host answers "Wrong password" or asks for one: either way
    // the window shows its password box.
    const auto prompt_give_up = std::chrono::steady_clock::now() + 60s;
    while (log().find("Connecting -> NeedPassword") == std::string::npos &&
           log().find("Connecting -> Closed(\"Wrong password\")") == std::string::npos) {
      if (std::chrono::steady_clock::now() > prompt_give_up) return fail("no password prompt");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    (void)x_->move_pointer(static_cast<std::int16_t>(window_->x + window_->width / 2),
                           static_cast<std::int16_t>(window_->y + window_->height / 2));
    (void)x_->type(password);
    (void)x_->key(0xff0d);
    if (!wait_for_log("-> Connected", 60s)) return fail("the session never connected");
    // A loaded machine may miss a step: the pointer goes back and the menu is tried again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (full_screen()) return true;
      (void)x_->move_pointer(static_cast<std::int16_t>(window_->x + window_->width / 2),
                             static_cast<std::int16_t>(window_->y + window_->height - 40));
      std::this_thread::sleep_for(1s);
    }
    return false;
  }

  // Rests the pointer over the picture, away from the floating toolbar's edge.
  void rest_pointer(std::int16_t x, std::int16_t y) { (void)x_->move_pointer(x, y); }
  zk::testsupport::XClient& x() { return *x_; }

 private:
  bool fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }
  bool wait_for_log(const std::string& text, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // View, then its last entry, "Full screen": found by the toolbar's colours, as a person finds
  // them by sight.
  bool full_screen() {
    using namespace std::chrono_literals;
    const zorvik::gui::Tweaks look;
    const std::uint32_t danger = rgb_of(look.buttons.danger_fill);
    const std::uint32_t button = rgb_of(look.colors.forest_800);
    PixelReader pixels(display_);
    const auto wx = window_->x, wy = window_->y;
    const auto ww = window_->width;
    std::optional<std::pair<int, int>> end;
    int end_row = 0;
    std::vector<std::pair<int, int>> buttons;
    // The toolbar floats: it comes down when the pointer reaches the top edge's middle.
    (void)x_->move_pointer(static_cast<std::int16_t>(wx + ww / 2), static_cast<std::int16_t>(wy + 1));
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (buttons.size() < 2 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(200ms);
      for (int y = wy; y < wy + 80 && buttons.size() < 2; ++y) {
        const auto red = runs_of(pixels.read(wx, static_cast<std::int16_t>(y), ww, 1), danger, 40);
        if (red.empty()) continue;
        end = red[0];
        end_row = y;
        buttons = runs_of(pixels.read(wx, static_cast<std::int16_t>(y + 1), ww, 1), button, 15);
        std::erase_if(buttons, [&](const auto& r) { return r.first < end->second; });
      }
    }
    if (buttons.size() < 2) return fail("the toolbar's View button was not found");
    const auto view = buttons[1];
    // Below the toolbar: the button fill down a column just inside the drop-down's padding.
    const int column = wx + view.first + 11;
    const int top = end_row + 30;
    const auto column_runs = [&] {
        return runs_of(
          pixels.read(static_cast<std::int16_t>(column), static_cast<std::int16_t>(top), 1, 400),
          button, 12);
    };
    const auto closed = column_runs();
    (void)x_->click(static_cast<std::int16_t>(wx + (view.first + view.second) / 2),
                    static_cast<std::int16_t>(end_row + 8));
    std::optional<std::pair<int, int>> last;
    const auto menu_give_up = std::chrono::steady_clock::now() + 10s;
    while (!last && std::chrono::steady_clock::now() < menu_give_up) {
      std::this_thread::sleep_for(200ms);
      for (const auto& run : column_runs()) {
        if (run.second - run.first >= 40) continue;
        if (std::find(closed.begin(), closed.end(), run) != closed.end()) continue;
        last = run;
      }
    }
    if (!last) return fail("the View menu did not open");
    (void)x_->click(static_cast<std::int16_t>(column + 10),
                    static_cast<std::int16_t>(top + (last->first + last->second) / 2));
    const auto full_give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < full_give_up) {
      if (log().find("full screen on") != std::string::npos) {
        if (auto w = x_->wait_for_window("zorvik-session", 1s);
            w && w->x == 0 && w->y == 0 && w->width >= 2560) {
          window_ = *w;
          return true;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return fail("full screen did not come");
  }

  std::string binary_, display_, relay_;
  std::filesystem::path home_, log_;
  std::optional<zk::testsupport::XClient> x_;
  std::optional<zk::testsupport::XWindow> window_;
  std::unique_ptr<zk::testsupport::ChildProcess> child_;
  std::string failure_;
};

}  // namespace zk::bench
