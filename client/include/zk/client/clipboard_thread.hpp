// The thread "zorvik-clipboard" of a session: this computer's clipboard and the host's kept in
// step and exchanged on request.
#pragma once

#include <cstdint>
#include <memory>

#include "zk/client/clipboard_state.hpp"
#include "zk/client/queue.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionShared;

struct ClipboardThreadInputs {
  Receiver<ClipboardRequest> requests;
  std::unique_ptr<LocalClipboard> clipboard;
  Sender<proto::ControllerToHost> outgoing;
  Sender<proto::ControllerToHost> bulk;
  std::shared_ptr<SessionShared> shared;
  Sender<PasteAnswer> paste_answers;
  std::uint16_t host_protocol = 0;
  std::uint8_t mode = kClipboardBothWays;
};

// Until the request queue is disconnected or the outgoing queue closes. The exchange itself is
// not built yet: every paste is answered at once as not pasted, so held keys go out.
void client_clipboard_loop(ClipboardThreadInputs inputs);

}  // namespace zk::client
