// Where the session's clipboard, typing and files meet the engine: the messages of those
// streams (tags 4, 11 to 15, 22 and 31 to 34), the clipboard worker's start and its replies, and
// what those streams leave to undo at the session's end. This build keeps the hooks and ignores
// what they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/key.hpp"

namespace zorvik::host::session {

struct HostSession;

namespace clipboard_reply {

// This computer's clipboard for the controller: the answer to a request (its transfer id), or a
// change seen while idle (transfer id 0).
struct ContentToSend {
  zk::proto::ClipboardContent content;
  std::uint32_t id = 0;
};
// The outcome of writing the controller's clipboard here.
struct WriteResult {
  std::optional<std::string> text;
  std::uint32_t id = 0;
  bool written = false;
  std::optional<zk::proto::Key> paste_key;
};
// A sentence for the controller instead of a clipboard.
struct Notice {
  std::string text;
  std::uint32_t id = 0;
};
// A text change for a controller below protocol 16.
struct PlainText {
  std::string text;
};

}  // namespace clipboard_reply

using ClipboardReply = std::variant<clipboard_reply::ContentToSend, clipboard_reply::WriteResult,
                                    clipboard_reply::Notice, clipboard_reply::PlainText>;

// The streams' own part of the session's state.
struct StreamsState {};

// The tags these streams handle.
bool is_stream_message(const zk::proto::ControllerToHost& message);

// At start-up, once the reader runs: starts the clipboard worker when this computer's clipboard
// may be used, and sets the session's `clipboard_available`.
boost::asio::awaitable<zk::Status> start_streams(HostSession& session);
boost::asio::awaitable<zk::Status> handle_stream_message(HostSession& session,
                                                         zk::proto::ControllerToHost message);
boost::asio::awaitable<zk::Status> handle_clipboard_reply(HostSession& session,
                                                          ClipboardReply reply);
// At the end: closes the clipboard worker's queue and what is still being received.
void stop_streams(HostSession& session);

}  // namespace zorvik::host::session
