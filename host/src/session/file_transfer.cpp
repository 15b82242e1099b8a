// Files sent to this computer (into its Downloads folder, or to a path the controller chose),
// folder listings and fetches. Every file operation runs as a blocking job; the session waits
// for each, so that the data of one transfer is written in the order it came.
#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "streams_parts.hpp"
#include "zk/base/log.hpp"
#include "zorvik/host/data_dirs.hpp"
#include "zorvik/host/session/blocking_job.hpp"
#include "zorvik/host/session/folder_listing.hpp"
#include "zorvik/host/session/leftover_files.hpp"
#include "zorvik/host/session/session_io.hpp"

namespace zorvik::host::session {

namespace asio = boost::asio;
namespace th = zk::proto::to_host;
namespace tc = zk::proto::to_controller;

namespace {

std::string received_text(std::uint64_t received, std::uint64_t size) {
  return fmt::format("received {} of {} bytes", received, size);
}

std::filesystem::path downloads(const HostSession& s) {
  const auto& folder = s.seams->downloads_folder;
  return (folder ? folder() : zorvik::downloads_folder()) / kDownloadsSubfolder;
}

std::filesystem::path start_folder(const HostSession& s) {
  const auto& folder = s.seams->start_folder;
  return folder ? folder() : host_start_folder();
}

void answer(HostSession& s, std::uint32_t id, std::optional<std::string> error) {
  s.queue(tc::TransferDone{id, std::move(error)});
}

// Removes the entry and what was written of it.
asio::awaitable<zk::Status> drop_entry(HostSession& s, std::uint32_t id) {
  auto found = s.streams.receiving.find(id);
  if (found == s.streams.receiving.end()) co_return zk::Status{};
  auto discard = [file = std::move(found->second.file)] { discard_file(std::move(*file)); };
  s.streams.receiving.erase(found);
  co_return co_await blocking_job(s.blocking, std::move(discard));
}

// A new entry under an id in use replaces the old one, which was not received whole.
asio::awaitable<zk::Status> keep_entry(HostSession& s, std::uint32_t id, ReceivedFile entry) {
  if (auto dropped = co_await drop_entry(s, id); !dropped) co_return dropped;
  s.streams.receiving.emplace(id, std::move(entry));
  co_return zk::Status{};
}

// A new upload past the cap is refused before anything is opened for it; one that takes the id
// of an unfinished one replaces it and needs no place of its own.
bool refuse_past_cap(HostSession& s, std::uint32_t id) {
  const auto& receiving = s.streams.receiving;
  if (receiving.size() < kMaxUploadsUnderway || receiving.contains(id)) return false;
  answer(s, id,
         fmt::format("This computer receives at most {} files at a time; send this one again "
                     "once the others have arrived.",
                     kMaxUploadsUnderway));
  return true;
}

// Where the records of files being received go; none without a data folder.
std::filesystem::path records_folder(const HostSession& s) {
  const auto& data = s.host->data_folder();
  return data.empty() ? std::filesystem::path() : data / kReceivingRecords;
}

// A file without its record is still received; only a host killed half-way through it would
// leave its temporary behind.
zk::Result<FileUnderway> noted(zk::Result<FileUnderway> file,
                               const std::filesystem::path& records) {
  if (file && !records.empty()) (void)note_receiving(records, *file);
  return file;
}

asio::awaitable<zk::Status> upload_start(HostSession& s, th::UploadStart m) {
  if (refuse_past_cap(s, m.id)) co_return zk::Status{};
  auto create = [folder = downloads(s), name = std::move(m.name), records = records_folder(s)] {
    return noted(create_download(folder, name), records);
  };
  auto created = co_await blocking_job(s.blocking, std::move(create));
  if (!created) co_return zk::fail(std::move(created.error()));
  if (!*created) {
    answer(s, m.id, created->error().short_text());
    co_return zk::Status{};
  }
  // Named before the wait: g++ 12 mishandles a temporary passed straight to a coroutine.
  ReceivedFile entry{std::make_shared<FileUnderway>(std::move(**created)), m.size, 0, true};
  co_return co_await keep_entry(s, m.id, std::move(entry));
}

asio::awaitable<zk::Status> upload_to(HostSession& s, th::UploadTo m) {
  if (refuse_past_cap(s, m.id)) co_return zk::Status{};
  auto create = [path = m.path, replace = m.replace, records = records_folder(s)] {
    return noted(create_chosen_file(path, replace), records);
  };
  auto created = co_await blocking_job(s.blocking, std::move(create));
  if (!created) co_return zk::fail(std::move(created.error()));
  if (!*created) {
    answer(s, m.id, created->error().short_text());
    co_return zk::Status{};
  }
  // Logged now, so that an upload given up half-way leaves a trace too.
  s.host->log_session_event_string(s.id, SessionLogKind::File, s.name,
                                   fmt::format("receiving {} on this computer ({})",
                                               (*created)->path.string(), size_text(m.size)));
  ReceivedFile entry{std::make_shared<FileUnderway>(std::move(**created)), m.size, 0, false};
  co_return co_await keep_entry(s, m.id, std::move(entry));
}

asio::awaitable<zk::Status> upload_chunk(HostSession& s, th::UploadChunk m) {
  auto found = s.streams.receiving.find(m.id);
  if (found == s.streams.receiving.end()) co_return zk::Status{};
  ReceivedFile& entry = found->second;
  const std::uint64_t received = entry.received + m.data.size();
  if (received > entry.size) {
    answer(s, m.id, received_text(received, entry.size));
    co_return co_await drop_entry(s, m.id);
  }
  auto write = [file = entry.file, data = std::move(m.data)] {
    return write_all(file->fd.get(), data);
  };
  auto written = co_await blocking_job(s.blocking, std::move(write));
  if (!written) co_return zk::fail(std::move(written.error()));
  if (!*written) {
    answer(s, m.id, written->error().short_text());
    co_return co_await drop_entry(s, m.id);
  }
  // The entry may have gone while the job ran only through this session's own steps.
  found = s.streams.receiving.find(m.id);
  if (found != s.streams.receiving.end()) found->second.received = received;
  co_return zk::Status{};
}

asio::awaitable<zk::Status> upload_end(HostSession& s, std::uint32_t id) {
  auto found = s.streams.receiving.find(id);
  if (found == s.streams.receiving.end()) co_return zk::Status{};
  const ReceivedFile entry = found->second;
  if (entry.received != entry.size) {
    answer(s, id, received_text(entry.received, entry.size));
    co_return co_await drop_entry(s, id);
  }
  s.streams.receiving.erase(found);
  auto finish = [file = entry.file] { return finish_file(std::move(*file)); };
  auto finished = co_await blocking_job(s.blocking, std::move(finish));
  if (!finished) co_return zk::fail(std::move(finished.error()));
  if (!*finished) {
    answer(s, id, finished->error().short_text());
    co_return zk::Status{};
  }
  const std::string path = (*finished)->string();
  s.host->log_session_event_string(
      s.id, SessionLogKind::File, s.name,
      fmt::format("sent {} to this computer ({})", path, size_text(entry.size)));
  answer(s, id, std::nullopt);
  if (entry.tell_where) s.queue(tc::Notice{fmt::format("Saved {}", path)});
  co_return zk::Status{};
}

asio::awaitable<zk::Status> list_folder(HostSession& s, th::ListFolder m) {
  auto list = [path = std::move(m.path), start = start_folder(s)] {
    return list_host_folder(path, start);
  };
  auto listing = co_await blocking_job(s.blocking, std::move(list));
  if (!listing) co_return zk::fail(std::move(listing.error()));
  s.queue(std::move(*listing));
  co_return zk::Status{};
}

// Sends the waiting files one after the other, until none waits. Runs on the session's strand,
// as the session that adds to the list does.
asio::awaitable<void> send_fetched_files(std::shared_ptr<FetchQueue> fetches, FrameSender bulk,
                                         asio::any_io_executor blocking) {
  while (!fetches->waiting.empty()) {
    const std::uint32_t id = fetches->waiting.front().first;
    std::string path = std::move(fetches->waiting.front().second);
    fetches->waiting.pop_front();
    co_await send_file_task(id, std::move(path), bulk, blocking);
    if (bulk.closed()) fetches->waiting.clear();
  }
  fetches->running = false;
}

asio::awaitable<zk::Status> fetch(HostSession& s, th::Fetch m) {
  if (!s.bulk) co_return zk::Status{};
  FetchQueue& fetches = *s.streams.fetches;
  if (fetches.waiting.size() + (fetches.running ? 1 : 0) >= kMaxFetchesWaiting) {
    answer(s, m.id,
           fmt::format("This computer sends at most {} files at a time; ask for this one again "
                       "once the others have arrived.",
                       kMaxFetchesWaiting));
    co_return zk::Status{};
  }
  s.host->log_session_event_string(s.id, SessionLogKind::File, s.name,
                                   fmt::format("fetched {} from this computer", m.path));
  fetches.waiting.emplace_back(m.id, std::move(m.path));
  if (fetches.running) co_return zk::Status{};
  fetches.running = true;
  // The task streams the files beside the session, which keeps no handle of it.
  auto task = send_fetched_files(s.streams.fetches, *s.bulk, s.blocking);
  asio::co_spawn(co_await asio::this_coro::executor, std::move(task), asio::detached);
  co_return zk::Status{};
}

}  // namespace

asio::awaitable<zk::Status> handle_file_message(HostSession& s, zk::proto::ControllerToHost m) {
  switch (m.index()) {
    case 12:
      co_return co_await upload_chunk(s, std::move(std::get<th::UploadChunk>(m)));
    case 13:
      co_return co_await upload_end(s, std::get<th::UploadEnd>(m).id);
    default:
      break;
  }
  if (!file_access_allowed(s)) {
    s.queue(tc::Notice{kNotPermitted});
    co_return zk::Status{};
  }
  switch (m.index()) {
    case 11:
      co_return co_await upload_start(s, std::move(std::get<th::UploadStart>(m)));
    case 14:
      co_return co_await list_folder(s, std::move(std::get<th::ListFolder>(m)));
    case 15:
      co_return co_await fetch(s, std::move(std::get<th::Fetch>(m)));
    case 22:
      co_return co_await upload_to(s, std::move(std::get<th::UploadTo>(m)));
    default:
      co_return zk::Status{};
  }
}

void discard_received_files(HostSession& s) {
  // What was asked for and not begun is not sent.
  s.streams.fetches->waiting.clear();
  for (auto& [id, entry] : s.streams.receiving)
    discard_file(std::move(*entry.file));
  s.streams.receiving.clear();
}

}  // namespace zorvik::host::session
