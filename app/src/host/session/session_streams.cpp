// The clipboard, typing and file streams of a host session are not part of this build: their
// messages are read and dropped, no clipboard worker starts and this computer reports no
// clipboard.
#include "zorvik/host/session/session_streams.hpp"

#include "zk/base/log.hpp"
#include "zorvik/host/session/host_session.hpp"

namespace zorvik::host::session {

bool is_stream_message(const zk::proto::ControllerToHost& message) {
  switch (message.index()) {
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 22:
    case 31:
    case 32:
    case 33:
    case 34:
      return true;
    default:
      return false;
  }
}

boost::asio::awaitable<zk::Status> start_streams(HostSession& session) {
  (void)session;
  co_return zk::Status{};
}

boost::asio::awaitable<zk::Status> handle_stream_message(HostSession& session,
                                                         zk::proto::ControllerToHost message) {
  zk::log::debug(kLogTarget, "{}: message {} is not handled by this build", session.name,
                 message.index());
  co_return zk::Status{};
}

boost::asio::awaitable<zk::Status> handle_clipboard_reply(HostSession& session,
                                                          ClipboardReply reply) {
  (void)session;
  (void)reply;
  co_return zk::Status{};
}

void stop_streams(HostSession&) {}

}  // namespace zorvik::host::session
