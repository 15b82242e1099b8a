// The program's session window connected for real to a host, for bench/session_latency: run
// with the host's address ("127.0.0.1:port"), its password and a report file on the display of
// $DISPLAY. Ten times a second the report file is replaced by one line: the pictures the
// window has shown so far, then those the session received and decoded.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "zk/client/client_env.hpp"
#include "zk/media/clipboard_layer.hpp"
#include "zk/net/device_keys.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace {

using namespace std::chrono_literals;
namespace viewer = zorvik::gui::viewer;
namespace shell = zorvik::gui::shell;

class ViewerApp final : public shell::App {
 public:
  explicit ViewerApp(std::shared_ptr<viewer::SharedWindow> window) : window_(std::move(window)) {}
  void update(shell::GuiContext& ctx) override {
    viewer::SessionWindow::show_viewport(window_, ctx);
  }

 private:
  std::shared_ptr<viewer::SharedWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ADDRESS PASSWORD REPORT\n", argv[0]);
    return 2;
  }
  const std::string report = argv[3];
  boost::asio::io_context runtime;
  auto work = boost::asio::make_work_guard(runtime);
  std::thread runtime_thread([&] { runtime.run(); });

  std::mutex mutex;
  std::shared_ptr<zk::client::SessionShared> session;
  viewer::ViewerContext context;
  context.runtime = runtime.get_executor();
  context.frame_rate_limit = 60;
  context.chime = [] {};
  context.connector = [&](const zk::client::ConnectRequest& request, zk::client::Wake wake) {
    zk::client::ClientEnvOptions options;
    options.clipboard_layer = [] { return std::unique_ptr<zk::media::ClipboardLayer>(); };
    auto started = zk::client::start_client_session_with_env(
        runtime.get_executor(), request.route, request.identity, std::move(wake), options);
    std::lock_guard lock(mutex);
    session = started.shared;
    return started;
  };
  auto identity = zk::client::identity_from_keys("bench", zk::net::DeviceKeys::generate());
  if (!identity) {
    std::fprintf(stderr, "%s\n", identity.error().chained_text().c_str());
    return 1;
  }
  auto shared = std::make_shared<viewer::SharedWindow>(
      1,
      zk::client::ConnectRequest{zk::client::routes::Direct{argv[1], argv[2]},
                                 std::move(*identity)},
      std::move(context), false, 2, false);

  std::atomic<bool> done{false};
  std::thread reporter([&] {
    while (!done) {
      std::this_thread::sleep_for(100ms);
      std::uint64_t shown = 0, received = 0, decoded = 0;
      {
        std::lock_guard lock(mutex);
        if (session) {
          shown = session->frames_shown.load();
          received = session->frames_received.load();
          decoded = session->frames_decoded.load();
        }
      }
      const std::string part = report + ".part";
      std::ofstream(part) << shown << ' ' << received << ' ' << decoded << '\n';
      std::rename(part.c_str(), report.c_str());
    }
  });

  shell::NativeOptions options;
  options.title = "session latency viewer";
  options.app_id = "zorvik-bench-main";
  options.inner_size = {320.0F, 200.0F};
  const zk::Status run = shell::run_native(
      options, [&](shell::GuiContext&) { return std::make_unique<ViewerApp>(shared); });
  done = true;
  reporter.join();
  shared.reset();
  work.reset();
  runtime.stop();
  runtime_thread.join();
  return run ? 0 : 1;
}
