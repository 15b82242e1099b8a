// The session window tests on two X servers: a host shares Xvfb A on loopback, and
// `zorvik --connect 127.0.0.1:P` runs on Xvfb B, driven by xdotool and read back with the
// program's own capture and its log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "xvfb_sharing.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zorvik::gui::viewer {

using namespace zorvik::gui::xvfb_testing;

// The last "key capture on/off" of the window's log: whether the window takes the keys.
inline std::optional<bool> capturing(const std::string& log) {
  const auto at = log.rfind("session window 1: key capture ");
  if (at == std::string::npos) return std::nullopt;
  return log.compare(at + 30, 3, "on ") == 0;
}

class SessionWindowOnXvfb : public ::testing::Test {
 protected:
  // The size of the shared screen A; B is always 1920 x 1080.
  virtual const char* a_screen() const { return "1920x1080x24"; }

  void SetUp() override {
    for (auto* server : {&a_, &b_}) {
      zk::testsupport::XvfbOptions options;
      options.screen = server == &a_ ? a_screen() : "1920x1080x24";
      auto started = zk::testsupport::Xvfb::start(options);
      if (!started) GTEST_SKIP() << "Xvfb cannot start here: " << started.error().chained_text();
      server->emplace(std::move(*started));
    }
    auto a = zk::testsupport::XClient::connect(a_->display());
    ASSERT_TRUE(a) << a.error().chained_text();
    xa_.emplace(std::move(*a));
    auto b = zk::testsupport::XClient::connect(b_->display());
    ASSERT_TRUE(b) << b.error().chained_text();
    xb_.emplace(std::move(*b));
  }

  // A screen as it is now, through the program's own capture.
  static std::optional<zk::media::CapturedFrame> capture(
      std::optional<zk::media::ScreenCapturer>& capturer, const std::string& display) {
    if (!capturer) {
      auto backend = zk::media::open_x11_capture_backend(display.c_str());
      if (!backend) return std::nullopt;
      auto opened = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      if (!opened) return std::nullopt;
      capturer.emplace(std::move(*opened));
    }
    auto frame = capturer->next_frame(10ms);
    if (frame && *frame) return **frame;
    if (capturer->last_picture()) return *capturer->last_picture();
    return std::nullopt;
  }
  std::optional<zk::media::CapturedFrame> capture_b() { return capture(capturer_, b_->display()); }
  std::optional<zk::media::CapturedFrame> capture_a() {
    return capture(capturer_a_, a_->display());
  }

  // `zorvik --connect` to the host on B, the password typed in as a person would: the session
  // window once the session is running. The program's log is `log_`.
  zk::testsupport::XWindow connect(SharingHost& sharing,
                                   std::optional<zk::testsupport::ChildProcess>& zorvik) {
    ::setenv("DISPLAY", b_->display().c_str(), 1);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    const std::string address = "127.0.0.1:" + std::to_string(sharing.port);
    zorvik.emplace(std::vector<std::string>{ZORVIK_BINARY, "--connect", address, "--log-file",
                                            log_.string(), "--debug"});
    EXPECT_TRUE(zorvik->started());
    auto window = xb_->wait_for_window("zorvik-session", 60s);
    EXPECT_TRUE(window) << window.error().chained_text() << "\n" << slurp(log_);
    if (!window) return {};
    // Asked without a password, the window asks for it before it dials the host.
    EXPECT_TRUE(eventually([&] {
      return slurp(log_).find("session window 1: Connecting -> NeedPassword") != std::string::npos;
    })) << slurp(log_);
    EXPECT_EQ(sharing.host->status().sessions.size(), 0U);
    const std::string id = std::to_string(window->id);
    EXPECT_EQ(xdotool({"windowfocus", "--sync", id}).status, 0);
    EXPECT_EQ(xdotool({"type", "--delay", "30", sharing.host->status().otp}).status, 0);
    EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
    EXPECT_TRUE(eventually([&] { return slurp(log_).find("-> Connected") != std::string::npos; }))
        << slurp(log_);
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.size() == 1; }))
        << slurp(log_);
    return *window;
  }

  // Closes the session window and the support window; the program ends.
  void close_all(const zk::testsupport::XWindow& window, SharingHost& sharing,
                 zk::testsupport::ChildProcess& zorvik) {
    ASSERT_TRUE(xb_->request_close(window.id));
    EXPECT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.empty(); }))
        << slurp(log_);
    auto support = xb_->wait_for_window("zorvik-support", 10s);
    ASSERT_TRUE(support);
    ASSERT_TRUE(xb_->request_close(support->id));
    EXPECT_EQ(zorvik.wait(), 0);
  }

  zk::testsupport::ToolRun xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + b_->display(), "xdotool"});
    return zk::testsupport::run_tool(args, 30s);
  }

  std::optional<zk::testsupport::Xvfb> a_, b_;
  std::optional<zk::testsupport::XClient> xa_, xb_;
  std::optional<zk::media::ScreenCapturer> capturer_, capturer_a_;
  zk::testsupport::TempDir home_;
  const fs::path log_ = home_.path() / "zorvik.log";
};

}  // namespace zorvik::gui::viewer
