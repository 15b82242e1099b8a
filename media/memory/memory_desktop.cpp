#include "zk/media/memory_desktop.hpp"

#include <fmt/format.h>

namespace zk::media {

namespace {

class MemoryDesktopApi final : public DesktopApi {
 public:
  explicit MemoryDesktopApi(std::shared_ptr<MemoryDesktops> d) : d_(std::move(d)) {}

  std::optional<DesktopHandle> open_input_desktop() override {
    if (!d_->opens) {
      d_->calls.emplace_back("open failed");
      return std::nullopt;
    }
    const DesktopHandle h = d_->next_handle++;
    d_->open_handles.insert(h);
    d_->calls.push_back(fmt::format("open {}", h));
    return h;
  }

  std::optional<std::string> desktop_name(DesktopHandle desktop) override {
    d_->calls.push_back(fmt::format("name {}", desktop));
    return d_->name;
  }

  Status attach_thread(DesktopHandle desktop) override {
    if (d_->attach_fails) {
      d_->calls.push_back(fmt::format("attach {} failed", desktop));
      return fail(Error::from_text("access is denied (os error 5)"));
    }
    d_->calls.push_back(fmt::format("attach {}", desktop));
    return {};
  }

  void close(DesktopHandle desktop) override {
    d_->calls.push_back(fmt::format("close {}", desktop));
    d_->open_handles.erase(desktop);
  }

 private:
  std::shared_ptr<MemoryDesktops> d_;
};

}  // namespace

std::unique_ptr<DesktopApi> memory_desktop_api(std::shared_ptr<MemoryDesktops> desktops) {
  return std::make_unique<MemoryDesktopApi>(std::move(desktops));
}

}  // namespace zk::media
