#include "pulse_loop.hpp"

#include <pulse/rtclock.h>

namespace zk::media::pulse {
namespace {

// Longest silence of the server inside one wait before we give up on it.
constexpr pa_usec_t kGuardUsec = 5 * PA_USEC_PER_SEC;

bool context_usable(pa_context* context) {
  const pa_context_state_t state = pa_context_get_state(context);
  return PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

void Loop::on_context_state(pa_context*, void* self) {
  static_cast<Loop*>(self)->signal();
}

void Loop::on_guard(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  auto* loop = static_cast<Loop*>(self);
  loop->guard_fired_ = true;
  loop->signal();
}

Result<std::unique_ptr<Loop>> Loop::connect(const std::optional<std::string>& server) {
  std::unique_ptr<Loop> loop(new Loop());
  loop->mainloop_ = pa_threaded_mainloop_new();
  if (loop->mainloop_ == nullptr) return fail(Error::from_text("cannot make a PulseAudio loop"));
  loop->context_ = pa_context_new(pa_threaded_mainloop_get_api(loop->mainloop_), "Zorvik Support");
  if (loop->context_ == nullptr) return fail(Error::from_text("cannot make a PulseAudio context"));
  pa_context_set_state_callback(loop->context_, on_context_state, loop.get());
  if (pa_threaded_mainloop_start(loop->mainloop_) < 0)
    return fail(Error::from_text("cannot start the PulseAudio loop"));
  loop->started_ = true;

  Lock lock(*loop);
  if (pa_context_connect(loop->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0)
    return fail(Error::from_text(loop->error_text()));
  const bool ready =
      loop->wait([&] { return pa_context_get_state(loop->context_) == PA_CONTEXT_READY; });
  if (!ready) return fail(Error::from_text(loop->error_text()));
  return loop;
}

Loop::~Loop() {
  if (context_ != nullptr && started_) {
    Lock lock(*this);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
  }
  if (started_) pa_threaded_mainloop_stop(mainloop_);
  if (context_ != nullptr) pa_context_unref(context_);
  if (mainloop_ != nullptr) pa_threaded_mainloop_free(mainloop_);
}

bool Loop::wait(const std::function<bool()>& done) {
  guard_fired_ = false;
  pa_time_event* guard =
      pa_context_rttime_new(context_, pa_rtclock_now() + kGuardUsec, on_guard, this);
  while (!done() && !guard_fired_ && context_usable(context_))
    pa_threaded_mainloop_wait(mainloop_);
  if (guard != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(guard);
  return done();
}

std::string Loop::error_text() const {
  const int code = pa_context_errno(context_);
  if (guard_fired_ && code == PA_OK) return "the sound server did not answer";
  return pa_strerror(code);
}

bool finish(Loop& loop, pa_operation* operation) {
  if (operation == nullptr) return false;
  const bool done =
      loop.wait([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
  pa_operation_unref(operation);
  return done;
}

}  // namespace zk::media::pulse
