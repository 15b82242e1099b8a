// One registered host session as the host state keeps it, and the part of it the session's own
// task shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>

#include "zk/base/notifier.hpp"
#include "zk/base/queue.hpp"
#include "zk/proto/host_records.hpp"
#include "zk/proto/host_to_controller.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::host {

// The session's outgoing queue; its writer task sends what the host state puts on it, in order.
using MessageSender = zk::base::Sender<zk::proto::HostToController>;
using MessageReceiver = zk::base::Receiver<zk::proto::HostToController>;

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// While this many messages wait on a session's outgoing queue the controller is behind: what can
// be dropped (sound, other people's drawings) is, and the session handles nothing it sends.
inline constexpr std::size_t kMessageQueueCap = 256;
// A controller this far behind is not reading at all: the host state ends its session rather
// than queue more for it.
inline constexpr std::size_t kMessageQueueLimit = 4 * kMessageQueueCap;

// Built by the session engine and handed over at registration. The flags and the notifier are
// shared with the session's task, which reads them without the host's locks.
struct SessionAccess {
  // This session's input is applied now.
  SharedFlag in_control = std::make_shared<std::atomic<bool>>(false);
  // Woken when `in_control` goes from yes to no by the host's choice.
  std::shared_ptr<zk::base::Notifier> control_revoked = std::make_shared<zk::base::Notifier>();
  SharedFlag files_allowed = std::make_shared<std::atomic<bool>>(false);
  SharedFlag clipboard_shared = std::make_shared<std::atomic<bool>>(false);
  // This computer has a usable clipboard for the session; set by the session engine.
  SharedFlag clipboard_available = std::make_shared<std::atomic<bool>>(false);
  // The peer's protocol number.
  std::uint16_t protocol = 0;
  // What the handshake granted; never changed by the host state.
  zk::proto::AccessLevel access_level = zk::proto::AccessLevel::View;
  // The person at the computer took control back; never cleared while the session lasts.
  bool taken_back = false;
};

struct SessionEntry {
  SessionSummary summary;
  SessionAccess access;
  MessageSender commands;
  std::shared_ptr<zk::base::Notifier> disconnect;
  // The marks this session drew that are still on the board.
  std::set<std::uint64_t> drawn_marks;
  // The queue went past kMessageQueueLimit and the session was told to end.
  mutable bool overrun = false;

  // Queues one message; a closed queue drops it. A controller that has let kMessageQueueLimit
  // messages pile up gets no more: its session is ended instead.
  void queue(zk::proto::HostToController message) const;
  // What others do, passed on (a drawing): dropped while the controller is kMessageQueueCap
  // behind.
  void relay(zk::proto::HostToController message) const;
};

}  // namespace zorvik::host
