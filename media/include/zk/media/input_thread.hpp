// The body of a host session's input thread ("zorvik-input"): it injects the session's input
// events in order, keeps to the desktop that has the input, remembers what it pressed so that
// nothing stays held down, and repeats a held key the way a local keyboard would.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "zk/base/error.hpp"
#include "zk/media/input_backend.hpp"
#include "zk/media/input_channel.hpp"
#include "zk/media/input_desktop.hpp"
#include "zk/media/rect.hpp"

namespace zk::media {

using InputBackendFactory = std::function<Result<std::unique_ptr<InputBackend>>()>;

struct InputThreadOptions {
  // Makes the back end, on the input thread. Unset: XTest on $DISPLAY.
  InputBackendFactory open_backend;
  // The desktop calls of the thread's follower. Null: this system's.
  std::unique_ptr<DesktopApi> desktops;
  // What the thread's waits and time rules read. Null: the steady clock. Must outlive the loop.
  InputClock* clock = nullptr;
};

// Runs until every sender of `events` is gone, then releases what it holds and returns.
// Exactly one reply is sent, before any event is read: success, or the back end's failure
// ("input init: ..."), after which the loop returns at once. `start_bounds` is the rectangle
// of the display shown first.
void input_thread_loop(Rect start_bounds, std::promise<Status> reply, InputReceiver events,
                       InputThreadOptions options = {});

}  // namespace zk::media
