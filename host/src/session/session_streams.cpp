// The clipboard, typing and file streams of a host session: which messages are theirs, their
// start once the reader runs, and what they leave to undo at the end.
#include "zorvik/host/session/session_streams.hpp"

#include "streams_parts.hpp"
#include "zk/base/log.hpp"
#include "zk/proto/version.hpp"
#include "zorvik/host/session/blocking_job.hpp"
#include "zorvik/host/session/host_session.hpp"

namespace zorvik::host::session {

namespace {

bool is_clipboard_message(const zk::proto::ControllerToHost& message) {
  return zk::proto::family_of(message) == zk::proto::MessageFamily::Clipboard;
}

}  // namespace

bool is_stream_message(const zk::proto::ControllerToHost& message) {
  const zk::proto::MessageFamily family = zk::proto::family_of(message);
  return family == zk::proto::MessageFamily::Clipboard || family == zk::proto::MessageFamily::File;
}

bool file_access_allowed(const HostSession& s) {
  return s.files_permitted && (s.files_without_asking || s.access.in_control->load() ||
                               (s.files_only && s.access.files_allowed->load()));
}

boost::asio::awaitable<zk::Status> start_streams(HostSession& s) {
  if (s.device_kind != zk::proto::DeviceKind::Desktop || s.login_screen) co_return zk::Status{};
  // The start waits up to a few seconds for the worker; not on the session's thread.
  auto start = [&s] {
    return spawn_clipboard_thread(s.access.clipboard_shared,
                                  s.protocol < zk::proto::kClipboardPiecesProtocol,
                                  s.clipboard_replies, s.seams->clipboard);
  };
  auto worker = co_await blocking_job(s.blocking, std::move(start));
  if (!worker) co_return zk::fail(std::move(worker.error()));
  if (!worker->available)
    zk::log::info(kLogTarget, "no clipboard here: pastes from {} are typed", s.name);
  s.access.clipboard_available->store(worker->available);
  s.streams.clipboard.emplace(std::move(*worker));
  co_return zk::Status{};
}

boost::asio::awaitable<zk::Status> handle_stream_message(HostSession& s,
                                                         zk::proto::ControllerToHost message) {
  if (is_clipboard_message(message))
    co_return co_await handle_clipboard_message(s, std::move(message));
  co_return co_await handle_file_message(s, std::move(message));
}

void stop_typing(HostSession& s) {
  if (s.streams.typist) s.streams.typist->cancel();
}

void stop_streams(HostSession& s) {
  // The worker handles what was queued, then ends.
  s.streams.clipboard.reset();
  s.streams.typist.reset();
  discard_received_files(s);
}

}  // namespace zorvik::host::session
