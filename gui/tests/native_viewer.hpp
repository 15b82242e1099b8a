// A session window kept open by the program's own window loop in this process, for tests that
// drive it on Xvfb from a second thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_sessions.hpp"
#include "zk/client/client_env.hpp"
#include "zk/net/device_keys.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

using zk::testsupport::eventually;

// A session window to the host listening on loopback `port`, as `name` with `password` (empty:
// the window asks for it), dialled by the controller library on `runner`.
inline std::shared_ptr<SharedWindow> window_to_host(zk::testsupport::AsyncRunner& runner,
                                                    std::uint16_t port, std::string password,
                                                    std::string name,
                                                    std::shared_ptr<SettingsView> settings) {
  ViewerContext context;
  context.runtime = runner.executor();
  context.settings = std::move(settings);
  context.connector = [&runner](const zk::client::ConnectRequest& request, zk::client::Wake wake) {
    return zk::client::start_client_session_with_env(runner.executor(), request.route,
                                                     request.identity, std::move(wake));
  };
  auto identity = zk::client::identity_from_keys(std::move(name), zk::net::DeviceKeys::generate());
  EXPECT_TRUE(identity) << identity.error().chained_text();
  if (!identity) return nullptr;
  const std::string address = "127.0.0.1:" + std::to_string(port);
  return std::make_shared<SharedWindow>(
      1,
      zk::client::ConnectRequest{zk::client::routes::Direct{address, std::move(password)},
                                 std::move(*identity)},
      std::move(context), false, 2, false);
}

// Keeps the session window open from the main window's frames; with `fonts`, installs the
// program's fonts first, as the support window does for every window.
class ViewerApp final : public shell::App {
 public:
  ViewerApp(std::shared_ptr<SharedWindow> window, bool fonts)
      : window_(std::move(window)), fonts_(fonts) {}
  void update(shell::GuiContext& ctx) override {
    if (fonts_) theme::install_fonts(ctx, true);
    fonts_ = false;
    SessionWindow::show_viewport(window_, ctx);
  }

 private:
  std::shared_ptr<SharedWindow> window_;
  bool fonts_;
};

// Runs the window loop with a small main window of class "zorvik-test-main" until every window
// is closed.
inline zk::Status run_viewer(const std::shared_ptr<SharedWindow>& window, bool fonts = false) {
  shell::NativeOptions options;
  options.title = "viewer test";
  options.app_id = "zorvik-test-main";
  options.inner_size = {320.0F, 200.0F};
  return shell::run_native(
      options, [&](shell::GuiContext&) { return std::make_unique<ViewerApp>(window, fonts); });
}

// Keeps the session window on screen while `shown` holds, for tests that end the session from
// their driving thread before the loop ends.
class ShownViewerApp final : public shell::App {
 public:
  ShownViewerApp(std::shared_ptr<SharedWindow> window, std::shared_ptr<std::atomic<bool>> shown)
      : window_(std::move(window)), shown_(std::move(shown)) {}
  void update(shell::GuiContext& ctx) override {
    if (*shown_) SessionWindow::show_viewport(window_, ctx);
  }

 private:
  std::shared_ptr<SharedWindow> window_;
  std::shared_ptr<std::atomic<bool>> shown_;
};

// The same loop with the program's fonts, the session window shown while `shown` holds.
inline zk::Status run_viewer_while(const std::shared_ptr<SharedWindow>& window,
                                   const std::shared_ptr<std::atomic<bool>>& shown,
                                   const std::string& title) {
  shell::NativeOptions options;
  options.title = title;
  options.app_id = "zorvik-test-main";
  options.inner_size = {320.0F, 200.0F};
  return shell::run_native(options, [&](shell::GuiContext& ctx) {
    theme::install_fonts(ctx, true);
    return std::make_unique<ShownViewerApp>(window, shown);
  });
}

}  // namespace zorvik::gui::viewer
