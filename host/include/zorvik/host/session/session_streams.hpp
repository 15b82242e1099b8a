// Where the session's clipboard, typing and files meet the engine: the messages of those
// streams (tags 4, 11 to 15, 22 and 31 to 34), the clipboard worker's start and its replies, and
// what those streams leave to undo at the session's end.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zorvik/host/session/clipboard_reply.hpp"
#include "zorvik/host/session/clipboard_worker.hpp"
#include "zorvik/host/session/received_files.hpp"
#include "zorvik/host/session/typing.hpp"

namespace zorvik::host::session {

struct HostSession;

// One file the controller is sending.
struct ReceivedFile {
  // Shared with the blocking jobs that write it.
  std::shared_ptr<FileUnderway> file;
  // What the controller announced, and what has arrived.
  std::uint64_t size = 0;
  std::uint64_t received = 0;
  // The controller is told where it was saved (its Downloads form).
  bool tell_where = false;
};

// A session sends this many files at most, one after the other, waiting included; each file
// is opened only when its turn comes.
inline constexpr std::size_t kMaxFetchesWaiting = 32;

// A session receives this many files at most at once, each holding an open file until it ends.
inline constexpr std::size_t kMaxUploadsUnderway = 32;

// The files the controller asked for and this computer has not sent yet, by transfer id.
struct FetchQueue {
  std::deque<std::pair<std::uint32_t, std::string>> waiting;
  // A task is sending them.
  bool running = false;
};

// The streams' own part of the session's state.
struct StreamsState {
  std::optional<ClipboardWorker> clipboard;
  zk::proto::ClipboardAssembly assembly;
  std::map<std::uint32_t, ReceivedFile> receiving;
  // Shared with the task that sends them.
  std::shared_ptr<FetchQueue> fetches = std::make_shared<FetchQueue>();
  // Made with the first typed paste.
  std::unique_ptr<Typist> typist;
};

// The controller may send, list and fetch files now.
bool file_access_allowed(const HostSession& session);

// The tags these streams handle.
bool is_stream_message(const zk::proto::ControllerToHost& message);

// At start-up, once the reader runs: starts the clipboard worker when this computer's clipboard
// may be used, and sets the session's `clipboard_available`.
boost::asio::awaitable<zk::Status> start_streams(HostSession& session);
boost::asio::awaitable<zk::Status> handle_stream_message(HostSession& session,
                                                         zk::proto::ControllerToHost message);
boost::asio::awaitable<zk::Status> handle_clipboard_reply(HostSession& session,
                                                          ClipboardReply reply);
// The controller let go of everything it held: what is still to be typed is dropped.
void stop_typing(HostSession& session);
// At the end: closes the clipboard worker's queue, stops typing and removes what was not
// received whole.
void stop_streams(HostSession& session);

}  // namespace zorvik::host::session
