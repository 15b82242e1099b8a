// A host session's clipboard worker: one "zorvik-clipboard" thread per session that alone
// touches the clipboard for it. It puts the controller's clipboard here, reads this computer's
// for the controller in the form the controller's platform can take, empties it or puts a text
// on it, and while idle watches it for changes to keep both sides in step when sharing is on.
// The session does the wire work; the worker answers on the session's clipboard reply queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "zk/base/queue.hpp"
#include "zk/media/system_clipboard.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/key.hpp"
#include "zorvik/host/session/clipboard_reply.hpp"
#include "zorvik/host/session/host_clipboard.hpp"
#include "zorvik/host/session_entry.hpp"

namespace zorvik::host::session {

// How often an idle worker looks for a change of the clipboard.
inline constexpr std::chrono::milliseconds kClipboardWatch{400};
// How long the start waits for the worker to say whether there is a clipboard.
inline constexpr std::chrono::milliseconds kClipboardStartLimit{5000};

namespace clipboard_request {

// Put the controller's clipboard here; with a paste key, the session pastes it afterwards.
struct Write {
  zk::proto::ClipboardContent content;
  std::uint32_t id = 0;
  std::optional<zk::proto::Key> paste_key;
};
// Send this computer's clipboard.
struct Send {
  std::uint32_t id = 0;
};
struct Empty {};
// The controller's platform, and whether it wants both clipboards kept in step.
struct Platform {
  std::string name;
  bool keep_in_step = false;
};
// A text from a controller below protocol 16.
struct PlainText {
  std::string text;
};

}  // namespace clipboard_request

using ClipboardRequest =
    std::variant<clipboard_request::Write, clipboard_request::Send, clipboard_request::Empty,
                 clipboard_request::Platform, clipboard_request::PlainText>;

using ClipboardRequestSender = zk::base::Sender<ClipboardRequest>;
using ClipboardRequestReceiver = zk::base::Receiver<ClipboardRequest>;
using ClipboardReplySender = zk::base::Sender<ClipboardReply>;

struct ClipboardWorkerOptions {
  // This computer's clipboard, made on the worker's thread; null: the one of $DISPLAY.
  std::function<zk::media::SystemClipboard()> open;
  std::chrono::milliseconds watch = kClipboardWatch;
  std::chrono::milliseconds start_limit = kClipboardStartLimit;
};

struct ClipboardWorker {
  // None when the thread could not start.
  std::optional<ClipboardRequestSender> requests;
  // This computer has a clipboard; false when the worker did not say so in time.
  bool available = false;
};

// Starts the worker and waits up to the start limit for its answer. The thread is not joined:
// it ends once the request queue's last sender is gone and what was queued is handled.
ClipboardWorker spawn_clipboard_thread(SharedFlag clipboard_shared, bool older_controller,
                                       ClipboardReplySender replies,
                                       ClipboardWorkerOptions options = {});

// Dropped without a word when there is no worker or it has ended.
void send_clipboard_request(const std::optional<ClipboardWorker>& worker, ClipboardRequest request);
// Dropped when the session has gone.
void queue_clipboard_reply(const ClipboardReplySender& replies, ClipboardReply reply);

struct ClipboardLoopParts {
  ClipboardRequestReceiver requests;
  SharedFlag clipboard_shared;
  bool older_controller = false;
  ClipboardReplySender replies;
  std::chrono::milliseconds watch = kClipboardWatch;
};

// The worker's body, over `clipboard`; `started` is told whether there is a clipboard.
void clipboard_loop(HostClipboard& clipboard, ClipboardLoopParts parts,
                    const std::function<void(bool)>& started);

}  // namespace zorvik::host::session
