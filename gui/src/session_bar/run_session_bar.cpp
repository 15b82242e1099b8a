#include <array>
#include <memory>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"
#include "zk/media/displays.hpp"
#include "zk/media/x11_capture.hpp"
#include "zorvik/gui/session_bar/compositor_check.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/host/control/client.hpp"

namespace zorvik::gui::session_bar {

namespace asio = boost::asio;

namespace {

// The bar's own runtime: its requests run here, off the window's thread, until the bar ends.
class BarRuntime {
 public:
  BarRuntime() : work_(asio::make_work_guard(io_)) {
    for (auto& thread : threads_)
      thread = zk::base::spawn_named("zorvik-bar-io", [this] { io_.run(); });
  }
  ~BarRuntime() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }
  BarRuntime(const BarRuntime&) = delete;
  BarRuntime& operator=(const BarRuntime&) = delete;
  asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::array<zk::base::NamedThread, 2> threads_;
};

}  // namespace

zk::Status run_session_bar(std::uint16_t port) {
  host::control::set_control_port(port);
  auto runtime = std::make_unique<BarRuntime>();

  shell::NativeOptions options;
  options.title = kBarTitle;
  options.app_id = kBarAppId;
  options.icon = theme::logo(64);
  options.icon_size = 64;
  options.inner_size = {1.0F, 1.0F};
  options.resizable = false;
  options.transparent = true;
  options.decorated = false;
  options.focus_on_show = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.clear_colour = ImVec4(0, 0, 0, 0);

  std::shared_ptr<zk::media::DisplaySource> displays;
  if (auto source = zk::media::open_x11_display_source()) displays = std::move(*source);

  return shell::run_native(options, [&](shell::GuiContext& ctx) -> std::unique_ptr<shell::App> {
    BarParts parts;
    parts.clock = host::steady_clock();
    parts.executor = runtime->executor();
    parts.window = shell_bar_window(ctx);
    parts.monitors = [displays]() -> zk::Result<std::vector<zk::media::Rect>> {
      if (!displays) return zk::fail(zk::Error::from_text("no display list"));
      return zk::media::monitor_rects(*displays);
    };
    parts.drawing_keys = connect_drawing_keys;
    parts.overlay_stacking = start_overlay_stacking;
    if (auto check = connect_compositor_check()) {
      parts.compositor = std::move(*check);
    } else {
      zk::log::info("zorvik::gui::session_bar", "cannot tell whether a compositor runs: {}",
                    check.error());
    }
    return std::make_unique<SessionBarApp>(ctx, std::move(parts));
  });
}

}  // namespace zorvik::gui::session_bar
