#include "zk/client/client_session.hpp"

#include <chrono>

#include <boost/asio/strand.hpp>

#include "zk/base/spawn.hpp"
#include "zk/client/reader_writer.hpp"
#include "zk/client/session_task.hpp"

namespace zk::client {

namespace asio = boost::asio;

void ClientSession::cancel_transfer(std::uint32_t id) const {
  shared->cancelled_transfers.lock()->insert(id);
  // A fetch not yet begun is no longer wanted here.
  shared->pending_fetches.lock()->erase(id);
}

void ClientSession::send(proto::ControllerToHost message) const {
  if (auto* sound = std::get_if<proto::to_host::SetSound>(&message)) {
    bool recording_wants_sound = false;
    {
      auto request = shared->sound_request.lock();
      request->bitrate = sound->bitrate;
      shared->sound_on.store(sound->bitrate != 0);
      recording_wants_sound = request->recording_wants_sound;
    }
    // The recording keeps the sound coming while the user hears nothing.
    if (sound->bitrate == 0 && recording_wants_sound) sound->bitrate = kRecordingSoundBitrate;
  }
  if (proto::is_person_input(message)) shared->input_queued.fetch_add(1);
  outgoing.push(std::move(message));
}

void ClientSession::send_key(std::uint8_t key, bool down, KeyOptions options) const {
  for (bool key_down : keys->on_key(key, down, options, std::chrono::steady_clock::now()))
    send(proto::to_host::KeyEvent{static_cast<proto::Key>(key), key_down});
}

ClientSession start_client_session(asio::any_io_executor runtime, Route route, Identity identity,
                                   std::shared_ptr<ClientEnvironment> environment, Wake wake,
                                   SessionOptions options) {
  auto [outgoing_tx, outgoing_rx] = base::make_queue<proto::ControllerToHost>();
  auto [bulk_tx, bulk_rx] = base::make_queue<proto::ControllerToHost>(kBulkQueue);
  auto [clipboard_tx, clipboard_rx] = base::make_queue<ClipboardRequest>();
  auto shared = std::make_shared<SessionShared>();
  auto stop = std::make_shared<StopNotice>();
  auto keys = std::make_shared<KeyTracker>();

  // Without the key thread the session runs without long presses.
  (void)options.start_thread("zorvik-keys", [outgoing = outgoing_tx, keys, shared] {
    key_tick_loop(outgoing, keys, shared);
  });

  ClientSession session{clipboard_tx, outgoing_tx, bulk_tx, shared, stop, keys};
  SessionInputs inputs{ConnectRequest{std::move(route), std::move(identity)},
                       std::move(outgoing_tx),
                       std::move(outgoing_rx),
                       std::move(bulk_tx),
                       std::move(bulk_rx),
                       std::move(clipboard_tx),
                       std::move(clipboard_rx),
                       std::move(environment),
                       std::move(shared),
                       std::move(stop),
                       std::move(wake),
                       std::move(options)};
  // One strand for the session task and its loop; the writer and the reader get their own.
  base::spawn(asio::make_strand(runtime), "zk_client", "a session",
              client_session_task(std::move(inputs)));
  return session;
}

}  // namespace zk::client
