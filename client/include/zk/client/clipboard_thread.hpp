// The thread "zorvik-clipboard" of a session: this computer's clipboard and the host's kept in
// step and exchanged on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "zk/base/queue.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/clock.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionShared;

// How often the thread looks for changes of this computer's clipboard while no request comes.
inline constexpr std::chrono::milliseconds kClipboardPoll{300};
// A transfer's progress disappears once it is this old without an outcome.
inline constexpr std::chrono::seconds kClipboardProgressLimit{60};
// send_local_clipboard's paste key for "none".
inline constexpr std::uint8_t kNoPasteKey = 255;

struct ClipboardThreadInputs {
  base::Receiver<ClipboardRequest> requests;
  std::unique_ptr<LocalClipboard> clipboard;
  base::Sender<proto::ControllerToHost> outgoing;
  base::Sender<proto::ControllerToHost> bulk;
  std::shared_ptr<SessionShared> shared;
  base::Sender<PasteAnswer> paste_answers;
  std::uint16_t host_protocol = 0;
  std::uint8_t mode = kClipboardBothWays;
  // Reads the progress records' age.
  std::shared_ptr<const Clock> clock = system_clock();
  Clock::duration poll = kClipboardPoll;
};

// Until the request queue is disconnected or the outgoing queue closes.
void client_clipboard_loop(ClipboardThreadInputs inputs);

}  // namespace zk::client
