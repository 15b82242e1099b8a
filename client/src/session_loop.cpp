#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "zk/base/log.hpp"
#include "zk/client/clipboard_thread.hpp"
#include "zk/client/connect.hpp"
#include "zk/client/deadline.hpp"
#include "zk/client/dispatch.hpp"
#include "zk/client/reader_writer.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/client/session_task.hpp"
#include "zk/client/sound_thread.hpp"
#include "zk/client/video_decode.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/digest.hpp"
#include "zk/proto/version.hpp"

namespace zk::client {

namespace asio = boost::asio;

namespace {

constexpr const char* kLog = "zk_client";

// A task on a strand of its own that the loop can abort, wherever it waits.
class AbortableTask {
 public:
  AbortableTask(asio::any_io_executor executor, asio::awaitable<void> task)
      : strand_(asio::make_strand(executor)),
        signal_(std::make_shared<asio::cancellation_signal>()) {
    asio::co_spawn(strand_, std::move(task),
                   asio::bind_cancellation_slot(signal_->slot(),
                                                [keep = signal_](const std::exception_ptr&) {}));
  }
  // The signal may only be emitted on the task's strand.
  void abort() const {
    asio::post(strand_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
  }

 private:
  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<asio::cancellation_signal> signal_;
};

// The host closed the carrier in order, which is its side ending the session: the relay's close,
// or the end of the stream between frames. A reset, a failed read or a stream cut off inside a
// frame is the connection breaking.
bool closed_in_order(const Error& error) {
  if (error.short_text() != net::connection_closed().short_text()) return false;
  const std::error_code* code = error.find_component<std::error_code>();
  return code == nullptr ||
         *code == static_cast<std::error_code>(boost::system::error_code(asio::error::eof));
}

bool same_version(const proto::PeerVersion& peer) {
  return peer.peer_protocol == proto::kProtocolVersion && peer.version &&
         *peer.version == proto::kVersionText;
}

// Starts `body` with `inputs` on a thread of its own; the inputs go away with a failed start.
template <class Inputs>
Status start_worker(const ThreadStarter& start, std::string name, Inputs inputs,
                    void (*body)(Inputs)) {
  auto box = std::make_shared<Inputs>(std::move(inputs));
  return start(std::move(name), [box, body] { body(std::move(*box)); });
}

}  // namespace

asio::awaitable<Status> client_session_loop(SessionInputs in) {
  const auto executor = co_await asio::this_coro::executor;
  const std::string label = session_label(in.request.route);
  const auto clock = in.options.clock;

  // 1. Connect, unless the window gives up first.
  auto outcome = co_await unless_stopped(*in.stop, connect_to_host(in.request, *in.shared, clock));
  if (!outcome) co_return Status{};
  if (!*outcome) co_return fail(std::move(outcome->error()));
  if (!**outcome) co_return Status{};
  Connection connection = std::move(***outcome);

  // 2.-5. The versions, the window, the protocol in use.
  const proto::PeerVersion& peer = connection.peer_version;
  const std::uint8_t access = static_cast<std::uint8_t>(connection.level);
  log::info(kLog,
            "session {}: connected to {} ({}), access {}, remote runs {} (protocol {} in use)",
            label, connection.host_hello.device_name, connection.host_hello.os,
            proto::access_level_text(connection.level), proto::describe_peer_version(peer),
            peer.protocol);
  in.shared->push_event(events::Connected{
      connection.host_hello.device_name, connection.host_hello.os,
      net::short_fingerprint(connection.host_key),
      same_version(peer) ? std::nullopt
                         : std::optional<std::string>(proto::describe_peer_version(peer)),
      access});
  if (in.wake) in.wake();
  in.shared->peer_protocol.store(peer.protocol);

  // 6. The workers.
  auto [answers_tx, answers_rx] = base::make_queue<PasteAnswer>();
  // Named first: a braced temporary handed straight to a coroutine is miscompiled by g++ 12.
  WriterInputs writer_inputs{in.clipboard_tx,
                             std::move(connection.channel.sender),
                             label,
                             std::move(in.outgoing_rx),
                             std::move(in.bulk_rx),
                             std::move(answers_rx),
                             in.shared,
                             peer.protocol,
                             clock};
  AbortableTask writer(executor, client_writer_task(std::move(writer_inputs)));

  auto [frames_tx, frames_rx] = make_frame_queue();
  media::FrameTracer trace = in.environment->frame_tracer();
  in.shared->frame_tracer.set(trace);
  if (auto started =
          start_worker(in.options.start_thread, "zorvik-decode",
                       DecodeThreadInputs{std::move(frames_rx), label, in.environment, in.shared,
                                          in.wake, in.outgoing_tx, clock, trace},
                       &video_decode_loop);
      !started) {
    // The writer would otherwise hold the channel open until the window lets go.
    writer.abort();
    co_return fail(std::move(started.error()));
  }

  auto [sound_tx, sound_rx] = base::make_queue<SoundItem>(kSoundQueue);
  if (auto started =
          start_worker(in.options.start_thread, "zorvik-audio-play",
                       SoundThreadInputs{label, in.environment, std::move(sound_rx), in.shared},
                       &remote_sound_loop);
      !started) {
    writer.abort();
    co_return fail(std::move(started.error()));
  }

  const std::uint8_t mode = in.environment->clipboard_mode();
  in.shared->clipboard_state.lock()->may_control = connection.level != proto::AccessLevel::View;
  std::unique_ptr<LocalClipboard> clipboard;
  if (mode != kClipboardOff) clipboard = in.environment->new_clipboard();
  if (clipboard) {
    if (auto started = start_worker(
            in.options.start_thread, "zorvik-clipboard",
            ClipboardThreadInputs{std::move(in.clipboard_rx), std::move(clipboard), in.outgoing_tx,
                                  in.bulk_tx, in.shared, answers_tx, peer.protocol, mode, clock},
            &client_clipboard_loop);
        !started) {
      writer.abort();
      co_return fail(std::move(started.error()));
    }
  } else {
    in.shared->clipboard_state.lock()->mode = kClipboardOff;
    // Nothing reads clipboard requests in this session: they are dropped at once.
    in.clipboard_rx.close();
  }

  LoopContext context;
  context.label = label;
  context.shared = in.shared;
  context.wake = in.wake;
  context.clock = clock;
  context.outgoing = in.outgoing_tx;
  context.frames = std::move(frames_tx);
  context.sound = std::move(sound_tx);
  context.clipboard = in.clipboard_tx;
  context.paste_answers = answers_tx;
  context.trace = trace;
  start_loop_times(context);

  auto [reader_tx, reader_rx] = base::make_queue<ReaderItem>(kReaderQueue);
  AbortableTask reader(
      executor, client_reader_task(std::move(connection.channel.receiver), std::move(reader_tx)));

  // 7. The main wait: the stop, the tick and the reader's items.
  auto wake = std::make_shared<base::Notifier>();
  in.stop->listen(wake);
  reader_rx.set_notifier(wake);
  auto next_tick = clock->now();
  Status result;
  for (;;) {
    if (in.stop->notified()) break;
    const auto now = clock->now();
    if (now >= next_tick) {
      result = run_tick(context);
      if (!result) break;
      next_tick += kTickPeriod;
      if (next_tick <= now) next_tick = now + kTickPeriod;
      continue;
    }
    if (auto item = reader_rx.try_pop()) {
      if (auto* error = std::get_if<Error>(&*item)) {
        std::string text = fmt::format("connection lost: {}", error->short_text());
        // The host closing the carrier in order is its end of the session; anything else broke.
        if (closed_in_order(*error)) {
          result = fail(Error::from_text(std::move(text)));
        } else {
          log::info(kLog, "session {}: the connection broke: {}", label, error->chained_text());
          result = fail(connection_lost(std::move(text)));
        }
        break;
      }
      result = dispatch_host_message(context, std::move(std::get<proto::HostToController>(*item)));
      if (!result) break;
      continue;
    }
    if (reader_rx.disconnected()) {
      result = fail(connection_lost("connection lost"));
      break;
    }
    using namespace asio::experimental::awaitable_operators;
    co_await (wake->wait() || clock->sleep_until(next_tick));
  }

  // 9. Everything started here goes; the threads end as their queues close.
  writer.abort();
  reader.abort();
  co_return result;
}

}  // namespace zk::client
