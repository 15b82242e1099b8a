#include "x11_connection.hpp"
#include "x11_displays.hpp"
#include "x11_image.hpp"
#include "x11_shm_duplication.hpp"
#include "zk/media/x11_capture.hpp"

namespace zk::media {

namespace {

class X11CaptureBackend final : public CaptureBackend {
 public:
  explicit X11CaptureBackend(x11::Connection conn) : conn_(std::move(conn)), monitors_(conn_) {}

  DisplaySource& displays() override { return monitors_; }

  Result<CapturedFrame> poll(const MonitorInfo& monitor) override {
    return x11::capture_polling(conn_, monitor.rect);
  }

  Result<std::unique_ptr<DesktopDuplication>> duplicate(const MonitorInfo& monitor) override {
    return x11::open_shm_duplication(conn_, monitor);
  }

  // RandR geometry and root pixels are already in the screen's orientation.
  std::uint16_t rotation(const MonitorInfo&) override { return 0; }

 private:
  x11::Connection conn_;
  x11::MonitorQuery monitors_;
};

}  // namespace

Result<std::unique_ptr<CaptureBackend>> open_x11_capture_backend(const char* display) {
  auto conn = x11::Connection::connect(display);
  if (!conn) return fail(std::move(conn.error()));
  return std::unique_ptr<CaptureBackend>(std::make_unique<X11CaptureBackend>(std::move(*conn)));
}

}  // namespace zk::media
