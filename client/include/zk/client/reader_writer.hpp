// The two tasks that own a connected session's channel halves. The reader decodes the host's
// messages for the session loop; the writer adapts, encodes and sends what the window, the
// threads and the loop queue for the host, holding a paste key back until this computer's
// clipboard has reached the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/base/queue.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/clock.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/host_to_controller.hpp"

namespace zk::client {

struct SessionShared;

inline constexpr std::size_t kReaderQueue = 8;
inline constexpr std::size_t kBulkQueue = 16;
inline constexpr std::chrono::seconds kPasteHold{30};

// A decoded host message, or the reader's error (always its last item).
using ReaderItem = std::variant<proto::HostToController, Error>;

// Ends after queueing a receive error, or when the loop's end of the queue is gone.
boost::asio::awaitable<void> client_reader_task(net::SecureReceiver receiver,
                                                base::Sender<ReaderItem> items);

struct WriterInputs {
  base::Sender<ClipboardRequest> clipboard;
  net::SecureSender channel;
  std::string label;
  base::Receiver<proto::ControllerToHost> outgoing;
  base::Receiver<proto::ControllerToHost> bulk;
  base::Receiver<PasteAnswer> paste_answers;
  std::shared_ptr<SessionShared> shared;
  // The protocol in use with the host.
  std::uint16_t protocol = 0;
  std::shared_ptr<const Clock> clock;
};

// Ends when its three queues are disconnected and no paste is held, or after a failed send,
// shutting its half down; a cancelled writer ends where it waits and shuts nothing down.
boost::asio::awaitable<void> client_writer_task(WriterInputs inputs);

}  // namespace zk::client
