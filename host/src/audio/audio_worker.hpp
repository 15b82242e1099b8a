// What the sound thread and its start share: the one start-up answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "zk/base/error.hpp"
#include "zorvik/host/audio/sound_sharing.hpp"

namespace zorvik::host::audio {

// The thread's first answer (the device's format, or why it cannot capture), and whether the
// thread has ended.
struct StartAnswer {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<zk::Result<std::string>> answer;
  bool ended = false;

  void give(zk::Result<std::string> value) {
    std::lock_guard lock(mutex);
    if (!answer) answer.emplace(std::move(value));
    changed.notify_all();
  }
  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
};

void audio_capture_loop(WorkerContext& context, StartAnswer& answer, const std::atomic<bool>& stop);

}  // namespace zorvik::host::audio
