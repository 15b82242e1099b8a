#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "zk/base/log.hpp"
#include "zorvik/host/session/session_io.hpp"

namespace zorvik::host::session {

namespace asio = boost::asio;
namespace tc = zk::proto::to_controller;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kTarget = "zorvik::host::session";

bool cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

std::optional<std::pair<HostToController, WriterSource>> writer_select(WriterQueues& q) {
  const std::size_t before = q.messages.size();
  if (auto m = q.messages.try_pop()) {
    if (before >= kMessageBacklog && q.backlog_drained) q.backlog_drained->notify();
    return std::pair{std::move(*m), WriterSource::messages};
  }
  if (auto v = q.video.try_pop()) return std::pair{std::move(*v), WriterSource::video};
  if (auto b = q.bulk.try_pop()) return std::pair{std::move(*b), WriterSource::bulk};
  return std::nullopt;
}

namespace {

asio::awaitable<void> write_until_done(zk::net::SecureSender sender, WriterQueues queues) {
  bool stopped = false;
  for (;;) {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (cancelled(state)) {
      stopped = true;
      break;
    }
    auto next = writer_select(queues);
    if (!next) {
      if (queues.video.disconnected() && queues.bulk.disconnected()) {
        // Only the message queue is left; it is over once its last sender has gone.
        co_await queues.messages.wait_ready();
        if (queues.messages.size() == 0) break;
        continue;
      }
      co_await (queues.messages.wait_ready() || queues.wake->wait());
      continue;
    }
    auto sent = co_await sender.send(next->first);
    if (!sent) {
      zk::log::debug(kTarget, "session writer stopped: {}", sent.error().short_text());
      break;
    }
    if (queues.trace && next->second == WriterSource::video) {
      if (const auto* frame = std::get_if<tc::VideoFrame>(&next->first))
        queues.trace(frame->frame, zk::media::TraceStep::kWrite, zk::media::TraceClock::now());
    }
  }
  if (!stopped) {
    const auto state = co_await asio::this_coro::cancellation_state;
    if (!cancelled(state)) co_await sender.shutdown();
  }
  // The queues go with this frame: later sends on them fail.
}

}  // namespace

asio::awaitable<void> session_writer(zk::net::SecureSender sender, WriterQueues queues) {
  return write_until_done(std::move(sender), std::move(queues));
}

}  // namespace zorvik::host::session
