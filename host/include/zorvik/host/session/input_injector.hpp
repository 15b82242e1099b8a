// Starting a host session's input thread ("zorvik-input"), which injects the controller's input
// on this computer until every sender of its events is gone.
#pragma once

#include <chrono>

#include "zk/base/error.hpp"
#include "zk/media/input_channel.hpp"
#include "zk/media/input_thread.hpp"
#include "zk/media/rect.hpp"

namespace zorvik::host::session {

// An input back end that does not answer within this long is given up on.
inline constexpr std::chrono::milliseconds kInputStartLimit{5000};

struct InputInjector {
  // Blocking: starts the thread with the bounds of the virtual screen and waits at most `limit`
  // for its start-up answer. Fails with the thread's own error, "input thread died" when it
  // ended without answering, or "the input thread did not answer within 5 s".
  static zk::Result<zk::media::InputSender> start(
      zk::media::Rect bounds, zk::media::InputThreadOptions options = {},
      std::chrono::milliseconds limit = kInputStartLimit);
};

}  // namespace zorvik::host::session
