#include "zorvik/host/session/session_io.hpp"

namespace zorvik::host::session {

bool queue_for_session(const MessageSender& queue, HostToController message) {
  return queue.push(std::move(message));
}

// A plain function: the message reaches the queue's coroutine moved from a named value, as g++ 12
// mishandles temporaries handed straight to a coroutine.
boost::asio::awaitable<bool> forward_bounded(const FrameSender& queue, HostToController message) {
  return queue.async_push(std::move(message));
}

namespace {

boost::asio::awaitable<void> read_until_done(zk::net::SecureReceiver receiver,
                                             IncomingSender incoming,
                                             std::shared_ptr<ReaderProgress> progress) {
  if (!progress) progress = std::make_shared<ReaderProgress>();
  for (;;) {
    IncomingItem item = co_await receiver.recv_bytes();
    const bool failed = !item.has_value();
    const std::size_t cost = failed ? 0 : item->size();
    ++progress->received;
    // While the queue is full nothing more is read from the channel.
    progress->waiting_for_room = true;
    const bool queued = co_await incoming.async_push(std::move(item), cost);
    progress->waiting_for_room = false;
    if (!queued || failed) co_return;
  }
}

}  // namespace

boost::asio::awaitable<void> session_reader(zk::net::SecureReceiver receiver,
                                            IncomingSender incoming,
                                            std::shared_ptr<ReaderProgress> progress) {
  return read_until_done(std::move(receiver), std::move(incoming), std::move(progress));
}

}  // namespace zorvik::host::session
