// One registered host session as the host state keeps it, and the part of it the session's own
// task shares.
#pragma once

#include <atomic>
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
  // The marks this session drew; only grows.
  std::set<std::uint64_t> drawn_marks;

  // Queues one message; a closed queue drops it.
  void queue(zk::proto::HostToController message) const { (void)commands.push(std::move(message)); }
};

}  // namespace zorvik::host
