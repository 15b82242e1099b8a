// The task that carries one controller session from its first log line to its last event, and
// the loop inside it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/base/queue.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/environment.hpp"
#include "zk/client/route.hpp"
#include "zk/client/session_options.hpp"
#include "zk/client/stop_notice.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionShared;

struct SessionInputs {
  ConnectRequest request;
  base::Sender<proto::ControllerToHost> outgoing_tx;
  base::Receiver<proto::ControllerToHost> outgoing_rx;
  base::Sender<proto::ControllerToHost> bulk_tx;
  base::Receiver<proto::ControllerToHost> bulk_rx;
  base::Sender<ClipboardRequest> clipboard_tx;
  base::Receiver<ClipboardRequest> clipboard_rx;
  std::shared_ptr<ClientEnvironment> environment;
  std::shared_ptr<SessionShared> shared;
  std::shared_ptr<StopNotice> stop;
  Wake wake;
  SessionOptions options;
};

// Never fails: however the loop ends becomes the reason of the Ended event.
boost::asio::awaitable<void> client_session_task(SessionInputs inputs);

// Nothing when the session ended without a fault (stopped here, or no connection was made).
boost::asio::awaitable<Status> client_session_loop(SessionInputs inputs);

// What a host that refused the connection before its first word means: it takes none from this
// address for now, after too many wrong passwords (from here or from everywhere), or it has as
// many handshakes under way as it takes.
inline constexpr std::string_view kClosedBeforeGreetingText =
    "The other computer turned the connection away before the handshake: it takes none from "
    "here for now, after too many wrong passwords or too many connections at once. Try again "
    "in a minute.";

// Why a session ended when neither person ended it: the carrier broke (reset, a failed read) or
// the host stopped answering. An orderly close of the carrier is the other side ending it.
struct ConnectionLost {
  std::string text;
  std::string message() const { return text; }
};
Error connection_lost(std::string text);
// The loop ended that way.
bool lost_connection(const Status& result);

// The reason the window is told: none for a clean end, "Wrong password" for that handshake
// error (by its kind), the sentence above for a host that closed before its first word, else the
// message and its causes joined by ": ".
std::optional<std::string> end_reason(const Status& result);

}  // namespace zk::client
