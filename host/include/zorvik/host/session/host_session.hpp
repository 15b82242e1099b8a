// One controller's session on this computer, from the moment its secure channel exists to its
// end: the version and sign-in checks, the registration with the host state, the reader and the
// writer, the capture thread and the input thread, a loop over the session's six events, and an
// end that undoes all of it in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/media/input_channel.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/session/input_rules.hpp"
#include "zorvik/host/session/session_io.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/session/session_streams.hpp"
#include "zorvik/host/session/video_shared.hpp"

namespace zorvik::host::session {

inline constexpr std::string_view kLogTarget = "zorvik::host::session";

inline constexpr Duration kTick = std::chrono::seconds(1);
// A controller that may ask for control gets it this long after the start, when it is free.
inline constexpr Duration kAutoControlDelay = std::chrono::milliseconds(600);
// What the writer may still send once the session has ended.
inline constexpr Duration kFinalSendTime = std::chrono::milliseconds(100);
// A controller pings every couple of seconds: one not heard from for this long has gone, as a
// controller gives up on a host that long silent.
inline constexpr Duration kSilenceLimit = std::chrono::seconds(45);

using ClipboardReplySender = zk::base::Sender<ClipboardReply>;
using ClipboardReplyReceiver = zk::base::Receiver<ClipboardReply>;

// What the door hands over, in the terms the session uses.
struct SessionOpening {
  std::string controller_name;
  // The server's name for the controller, when a ticket carried one.
  std::optional<std::string> second_name;
  zk::proto::PeerVersion peer_version;
  zk::proto::AccessLevel level = zk::proto::AccessLevel::View;
  // Access came with a password, and that password was the unattended one.
  bool password = false;
  bool unattended = false;
  // The access allows file transfer.
  bool files = false;
};

SessionOpening session_opening(const zk::net::secure::AcceptedPeer& peer);

// "{second} ({controller})", or the controller's name alone.
std::string session_name(const SessionOpening& opening);
// The door's text, with what the peer runs when it is not exactly this version.
std::string peer_line(const SessionOpening& opening, std::string_view via);

// What the session's small tasks tell its loop. Shared with them, as they may resume once more
// after the loop is over.
struct LoopSignals {
  bool disconnected = false;
  bool tick_due = false;
  bool auto_control_due = false;
  bool revoked = false;
  // Nothing came from the controller for kSilenceLimit.
  bool silent = false;

  // The session is to end: a step that waits on the controller gives up.
  bool ending() const { return disconnected || silent; }
};

struct HostSession {
  HostSession(MessageSender message_queue, ClipboardReplySender reply_queue)
      : messages(std::move(message_queue)), clipboard_replies(std::move(reply_queue)) {}

  std::shared_ptr<Host> host;
  const SessionSeams* seams = nullptr;
  boost::asio::any_io_executor blocking;

  std::string name;
  std::string peer_line;
  zk::proto::AccessLevel level = zk::proto::AccessLevel::View;
  std::uint16_t protocol = 0;
  zk::proto::DeviceKind device_kind = zk::proto::DeviceKind::Desktop;
  bool login_screen = false;

  bool one_time_access = false;
  bool needs_consent = false;
  bool files_permitted = false;
  bool files_without_asking = false;
  bool can_ask_for_control = false;
  zk::proto::AccessLevel control_at_start = zk::proto::AccessLevel::View;

  std::uint64_t id = 0;
  SessionAccess access;
  std::shared_ptr<zk::base::Notifier> disconnect;
  // The loop's notifier and signals; the notifier wakes whoever of the session waits.
  std::shared_ptr<zk::base::Notifier> wake = std::make_shared<zk::base::Notifier>();
  std::shared_ptr<LoopSignals> signals = std::make_shared<LoopSignals>();

  MessageSender messages;
  std::optional<FrameSender> bulk;
  ClipboardReplySender clipboard_replies;

  std::shared_ptr<VideoShared> video;
  std::optional<zk::media::InputSender> input;
  std::unique_ptr<SoundSharing> sound;
  std::vector<zk::proto::DisplayInfo> displays;
  std::uint32_t selected_display = 0;
  HeldKeys held;
  StreamsState streams;

  bool files_only = false;
  std::optional<bool> file_access_sent;
  std::uint32_t ticks = 0;
  bool auto_control_armed = false;
  // The message queue is over kMessageBacklog: what the controller sends waits.
  bool backlog_noted = false;

  // Sends `event` to the input thread under the input gate: input runs and this session
  // controls the computer. Answers whether the gate held.
  bool send_input(zk::media::InputEvent event) const;
  bool input_gate() const;
  // Sends `event` whenever input runs (the commands that are not the controller's input).
  bool send_input_command(zk::media::InputEvent event) const;
  void queue(HostToController message) const {
    (void)queue_for_session(messages, std::move(message));
  }
};

// The session to its end. Nothing when the host state ended it or it was refused; else why it
// ended.
boost::asio::awaitable<zk::Status> run_host_session(std::shared_ptr<Host> host,
                                                    zk::net::secure::AcceptedPeer peer,
                                                    std::string via, SessionSeams seams);

}  // namespace zorvik::host::session
