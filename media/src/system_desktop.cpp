#include "zk/media/input_desktop.hpp"

namespace zk::media {

namespace {

// An X display has a single desktop, and it always receives input.
class SingleDesktopApi final : public DesktopApi {
 public:
  std::optional<DesktopHandle> open_input_desktop() override { return DesktopHandle{1}; }
  std::optional<std::string> desktop_name(DesktopHandle) override { return "Default"; }
  Status attach_thread(DesktopHandle) override { return {}; }
  void close(DesktopHandle) override {}
};

}  // namespace

std::unique_ptr<DesktopApi> system_desktop_api() {
  return std::make_unique<SingleDesktopApi>();
}

}  // namespace zk::media
