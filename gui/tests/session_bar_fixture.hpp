// The session bar's frames without a window: a headless GUI context on a clock the test
// drives, a scripted loopback control service standing for the host, and a window stand-in
// that records what the bar asks of it.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <boost/asio/thread_pool.hpp>

#include <cfloat>
#include <functional>

#include "scripted_control.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/host/control/client.hpp"

namespace zorvik::gui::session_bar::testing {

using namespace std::chrono_literals;

struct WindowLog {
  int closes = 0;
  int exclusions = 0;
  int drags = 0;
  std::vector<std::array<float, 2>> sizes, positions;
  std::optional<Area> outer{Area{0, 0, 304, 42}};
};

class FakeWindow final : public BarWindow {
 public:
  explicit FakeWindow(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {}
  void close() override { ++log_->closes; }
  void set_inner_size(std::array<float, 2> size) override { log_->sizes.push_back(size); }
  void set_outer_position(std::array<float, 2> p) override { log_->positions.push_back(p); }
  std::optional<Area> outer_rect() const override { return log_->outer; }
  std::optional<float> native_pixels_per_point() const override { return 1.0F; }
  std::optional<std::array<float, 2>> monitor_size() const override { return std::nullopt; }
  void start_drag() override { ++log_->drags; }
  bool exclude_from_capture() override {
    ++log_->exclusions;
    return true;
  }

 private:
  std::shared_ptr<WindowLog> log_;
};

class FakeKeys final : public DrawingKeys {
 public:
  explicit FakeKeys(std::shared_ptr<std::size_t> presses, bool taken)
      : presses_(std::move(presses)), taken_(taken) {}
  zk::Status grab() override {
    if (taken_) return zk::fail(zk::Error::from_text("another program holds these keys"));
    return {};
  }
  std::size_t take_presses() override { return std::exchange(*presses_, 0); }

 private:
  std::shared_ptr<std::size_t> presses_;
  bool taken_;
};

inline host::SessionSummary person(std::uint64_t id, std::string name, std::string level) {
  return host::SessionSummary{id, std::move(name), std::move(level), "direct", false};
}

inline std::string status_json(const host::HostStatus& status) {
  return *host::HostStatus::serialize(status);
}

class SessionBarAppTest : public ::testing::Test {
 public:
  void SetUp() override {
    host::control::set_control_port(control_.port());
    control_.on("board", "null");
    control_.on("bar-bye", "{}");
    set_status({});
  }
  void TearDown() override {
    app_.reset();
    pool_.stop();
    pool_.join();
  }

  void set_status(const host::HostStatus& status) {
    const std::string text = status_json(status);
    control_.on("bar", text);
    for (const char* word : {"bar-control", "bar-clipboard", "disconnect", "control-answer"})
      control_.on(word, text);
  }

  void start(bool keys_taken = false) {
    BarParts parts;
    parts.clock = clock_;
    parts.executor = pool_.get_executor();
    parts.window = std::make_unique<FakeWindow>(window_);
    parts.monitors = [] {
      return zk::Result<std::vector<zk::media::Rect>>(
          std::vector<zk::media::Rect>{{0, 0, 1920, 1080}});
    };
    parts.drawing_keys = [this, keys_taken]() -> zk::Result<std::unique_ptr<DrawingKeys>> {
      return std::unique_ptr<DrawingKeys>(std::make_unique<FakeKeys>(presses_, keys_taken));
    };
    if (customize_) customize_(parts);
    app_ = std::make_unique<SessionBarApp>(ctx_, std::move(parts));
  }

  // Waits for the next status request to be answered and stored.
  void wait_stored() {
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < give_up;) {
      {
        std::lock_guard lock(app_->shared()->mutex);
        if (app_->shared()->status || app_->shared()->failures > 0) break;
      }
      std::this_thread::sleep_for(5ms);
    }
    // The answer is stored after the line was recorded: give it its moment.
    std::this_thread::sleep_for(30ms);
  }

  // The status poll's next round: the clock moves once the poll sleeps out its period, so an
  // advance made while it was still busy with its last answer is not lost.
  void next_status_poll() {
    EXPECT_TRUE(clock_->wait_for_deadline(clock_->now() + kStatusPeriod));
    clock_->advance(kStatusPeriod);
  }
  bool wait_failures(std::uint32_t at_least) {
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < give_up;) {
      {
        std::lock_guard lock(app_->shared()->mutex);
        if (app_->shared()->failures >= at_least) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool wait_sessions(std::size_t count) {
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < give_up;) {
      {
        std::lock_guard lock(app_->shared()->mutex);
        if (app_->shared()->status && app_->shared()->status->sessions.size() == count) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  void frame(ImVec2 pointer = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ImGui::SetCurrentContext(ctx_.imgui());
    ImGui::GetIO().MousePos = pointer;
    ImGui::GetIO().MouseDown[0] = down;
    // As the window's OpenGL renderer does: large frames are drawn in several index ranges.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ctx_.begin_frame(ImVec2(1920, 1080), 1.0F / 60);
    app_->update(ctx_);
    ctx_.end_frame();
  }
  std::optional<Area> widget(const std::string& label) const {
    for (const auto& [l, a] : app_->widgets()) {
      if (l == label) return a;
    }
    return std::nullopt;
  }
  // Presses and releases on the middle of the `nth` widget so labelled, over two frames.
  void click(const std::string& label, std::size_t nth = 0) {
    std::vector<Area> found;
    for (const auto& [l, a] : app_->widgets()) {
      if (l == label) found.push_back(a);
    }
    ASSERT_GT(found.size(), nth) << "no widget \"" << label << "\" " << nth;
    const Area& at = found[nth];
    const ImVec2 mid((at.left + at.right) / 2, (at.top + at.bottom) / 2);
    frame(mid, true);
    frame(mid, false);
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& [l, a] : app_->widgets())
      out.push_back(l);
    return out;
  }

  ScriptedControl control_;
  // Changes the parts each start() gives the bar.
  std::function<void(BarParts&)> customize_;
  std::shared_ptr<host::ManualClock> clock_ = std::make_shared<host::ManualClock>();
  shell::GuiContext ctx_{[c = clock_] { return c->now(); }};
  boost::asio::thread_pool pool_{2};
  std::shared_ptr<WindowLog> window_ = std::make_shared<WindowLog>();
  std::shared_ptr<std::size_t> presses_ = std::make_shared<std::size_t>(0);
  std::unique_ptr<SessionBarApp> app_;
};

}  // namespace zorvik::gui::session_bar::testing
