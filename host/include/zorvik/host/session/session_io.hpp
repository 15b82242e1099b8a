// The tasks around a host session's task: the reader, the only receiver on the secure channel;
// the writer, its only sender, which serves the message queue before the video queue and that
// before the bulk queue, every time in that order; and the task that streams one fetched file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/base/queue.hpp"
#include "zk/media/frame_trace.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/proto/host_to_controller.hpp"
#include "zk/proto/message_limits.hpp"
#include "zorvik/host/session_entry.hpp"

namespace zorvik::host::session {

using zk::proto::HostToController;

// One received message, or the error that ended receiving.
using IncomingItem = zk::Result<std::vector<std::uint8_t>>;
using IncomingSender = zk::base::Sender<IncomingItem>;
using IncomingReceiver = zk::base::Receiver<IncomingItem>;
// The video queue and the bulk queue.
using FrameSender = zk::base::Sender<HostToController>;
using FrameReceiver = zk::base::Receiver<HostToController>;

inline constexpr zk::base::QueueLimits kVideoQueueLimits{2};
inline constexpr zk::base::QueueLimits kBulkQueueLimits{8};
// Received messages the session has not handled yet: 64 at most, and no more bytes together
// than one message may have.
inline constexpr zk::base::QueueLimits kIncomingQueueLimits{64, zk::proto::kHostReceiveLimit};
// While this many messages wait for the writer the session handles nothing the controller
// sends: a controller that asks without reading cannot make the host queue answers without end.
inline constexpr std::size_t kMessageBacklog = kMessageQueueCap;

// Puts `message` on the message queue at once; false when the queue is closed.
bool queue_for_session(const MessageSender& queue, HostToController message);

// Waits for room on a bounded queue, then puts `message` on it; false when the queue is closed
// or the wait is cancelled.
boost::asio::awaitable<bool> forward_bounded(const FrameSender& queue, HostToController message);

// How far the reader has come, for the session's watch over the controller's silence. Both run
// on the session's strand.
struct ReaderProgress {
  std::uint64_t received = 0;
  // What came waits for room on the incoming queue: the session is behind, not the controller.
  bool waiting_for_room = false;
};

// Hands every received message to the session until receiving fails (that error is handed on
// too) or the session has dropped the incoming queue.
boost::asio::awaitable<void> session_reader(zk::net::SecureReceiver receiver,
                                            IncomingSender incoming,
                                            std::shared_ptr<ReaderProgress> progress = nullptr);

struct WriterQueues {
  MessageReceiver messages;
  FrameReceiver video;
  FrameReceiver bulk;
  // Told of every frame and bulk item queued (the queues' own notifier).
  std::shared_ptr<zk::base::Notifier> wake;
  // Told when the message queue falls below kMessageBacklog again (the session's notifier).
  std::shared_ptr<zk::base::Notifier> backlog_drained;
  // Told when a video frame has been written; null: nobody measures.
  zk::media::FrameTracer trace;
};

enum class WriterSource { messages, video, bulk };

// The next message to send and where it came from: the message queue first, then the video
// queue, then the bulk queue; nothing when all three are empty.
std::optional<std::pair<HostToController, WriterSource>> writer_select(WriterQueues& queues);

// Sends until all three queues are closed and empty, a send fails, or the task is cancelled;
// then shuts the sending side down (unless cancelled) and drops the queues, so that later sends
// on them fail.
boost::asio::awaitable<void> session_writer(zk::net::SecureSender sender, WriterQueues queues);

inline constexpr std::size_t kFilePiece = 65536;

// Streams the regular file at `path` to the controller on the bulk queue: its start (name and
// size), its data in pieces of at most 64 KiB up to the announced size, and the end of the
// transfer (with what failed, if anything). The file is opened and read on `blocking`.
boost::asio::awaitable<void> send_file_task(std::uint32_t id, std::string path, FrameSender bulk,
                                            boost::asio::any_io_executor blocking);

}  // namespace zorvik::host::session
