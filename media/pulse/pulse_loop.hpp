// One connection to a PulseAudio server with its own event thread.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"

namespace zk::media::pulse {

class Loop {
 public:
  // A threaded main loop and a context connected to `server` (the default when unset), without
  // starting a server.
  static Result<std::unique_ptr<Loop>> connect(const std::optional<std::string>& server);

  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  // Disconnects and ends the event thread. Streams of this context must be gone first.
  ~Loop();

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // With the lock held (see Lock): waits until `done()` holds. False when the context failed or
  // the server sent nothing for 5 s first.
  bool wait(const std::function<bool()>& done);
  // Wakes wait(); for callbacks, which run on the event thread with the lock held.
  void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

  // The context's last error as text.
  std::string error_text() const;

  class Lock {
   public:
    explicit Lock(const Loop& loop) : mainloop_(loop.mainloop_) {
      pa_threaded_mainloop_lock(mainloop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };

 private:
  Loop() = default;
  static void on_context_state(pa_context* context, void* self);
  static void on_guard(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                       void* self);

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
  bool guard_fired_ = false;
};

// Waits for an operation to finish and releases it; false as Loop::wait.
bool finish(Loop& loop, pa_operation* operation);

}  // namespace zk::media::pulse
