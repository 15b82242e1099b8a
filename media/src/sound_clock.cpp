#include "zk/media/sound_clock.hpp"

namespace zk::media {
namespace {

class SystemSoundClock final : public SoundClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                  std::chrono::steady_clock::time_point deadline) override {
    cv.wait_until(lock, deadline);
  }
};

}  // namespace

SoundClock& system_sound_clock() {
  static SystemSoundClock clock;
  return clock;
}

}  // namespace zk::media
