#include <thread>

#include "zk/media/capture_backend.hpp"

namespace zk::media {

namespace {

class SystemCaptureClock final : public CaptureClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
  }
};

}  // namespace

CaptureClock& system_capture_clock() {
  static SystemCaptureClock clock;
  return clock;
}

}  // namespace zk::media
