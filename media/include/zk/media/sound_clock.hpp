// The clock the sound output's start-up wait reads; tests drive their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zk::media {

class SoundClock {
 public:
  virtual ~SoundClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // With `lock` held: waits on `cv` until it is notified or the clock reaches `deadline`
  // (spurious returns allowed).
  virtual void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          std::chrono::steady_clock::time_point deadline) = 0;
};

SoundClock& system_sound_clock();

}  // namespace zk::media
