#include "zorvik/gui/files/file_transfer_window.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "zk/base/log.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/files/file_names.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/net/handshake_peer_name.hpp"

namespace zorvik::gui::files {

namespace {

namespace th = zk::proto::to_host;
using zk::client::files::remote_child_path;
using zk::client::files::safe_child;

constexpr std::string_view kTarget = "zorvik::gui::files";
constexpr std::string_view kUpArrow = "\xE2\x96\xB6";    // ▶
constexpr std::string_view kDownArrow = "\xE2\x97\x80";  // ◀

// A name from the host, fit for one log line: cut, control characters escaped.
std::string shown(std::string_view name) {
  return zk::net::shown_peer_text(name, kShownNameChars);
}

std::string path_text(const fs::path& path) {
  return zk::base::utf8_lossy(path.string());
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  (void)fs::symlink_status(path, ec);
  return !ec;
}

struct FoundFile {
  fs::path local;
  std::vector<std::string> components;
  std::uint64_t size = 0;
};

// Every file under `path`, in the order the folders give them. Links met inside a folder are
// passed over; one chosen directly is sent as a file. What cannot be read is passed over.
void collect_files(const fs::path& path, std::vector<std::string> components, bool chosen,
                   std::vector<FoundFile>& out) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::vector<std::string> deeper = components;
      deeper.push_back(zk::base::utf8_lossy(it->path().filename().string()));
      collect_files(it->path(), std::move(deeper), false, out);
    }
    return;
  }
  if (S_ISLNK(st.st_mode) && !chosen) return;
  std::uint64_t size = 0;
  if (struct stat target{}; ::stat(path.c_str(), &target) == 0)
    size = static_cast<std::uint64_t>(target.st_size);
  out.push_back({path, std::move(components), size});
}

}  // namespace

void FilePane::click(std::size_t row, bool ctrl, bool shift) {
  if (row >= entries.size()) return;
  if (shift && anchor && *anchor < entries.size()) {
    if (!ctrl) selected.clear();
    for (std::size_t i = std::min(row, *anchor); i <= std::max(row, *anchor); ++i)
      selected.insert(entries[i].name);
    return;
  }
  const std::string& name = entries[row].name;
  if (ctrl) {
    if (!selected.erase(name)) selected.insert(name);
  } else {
    selected = {name};
  }
  anchor = row;
}

// A send whose folders are being walked off the UI thread.
struct FileTransferWindow::Walk {
  std::mutex mutex;
  bool done = false;
  bool cancelled = false;
  std::vector<FoundFile> files;
  bool replace = false;
};

FileTransferWindow::FileTransferWindow(std::string name, fs::path home, Clock clock,
                                       boost::asio::any_io_executor walk_executor)
    : peer_name(std::move(name)),
      home_(home),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      walk_executor_(walk_executor ? std::move(walk_executor) : zk::client::file_work_executor()) {
  started = now();
  open_local(home.empty() ? std::string("/") : home.string());
}

FileTransferWindow::~FileTransferWindow() {
  for (const auto& walk : walks_) {
    std::lock_guard lock(walk->mutex);
    walk->cancelled = true;
  }
}

Instant FileTransferWindow::now() const {
  return clock_();
}

void FileTransferWindow::send_request(const FileLink& link, zk::proto::ControllerToHost message) {
  if (link.session) link.session->send(std::move(message));
}

void FileTransferWindow::request_home(const FileLink& link) {
  awaited_listings.push_back({std::string(), std::nullopt});
  send_request(link, th::ListFolder{std::string()});
}

void FileTransferWindow::open_local(const std::string& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    local.error = fmt::format("{}: {}", path, ec.message());
    return;
  }
  std::vector<FileEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    entries.push_back(FileEntry{zk::base::utf8_lossy(it->path().filename().string()),
                                S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)});
  }
  zk::client::files::sort_dir_entries(entries);
  const fs::path canonical = fs::canonical(path, ec);
  local.path = ec ? path : path_text(canonical);
  local.path_text = local.path;
  local.entries = std::move(entries);
  local.selected.clear();
  local.anchor.reset();
  local.error.reset();
}

void FileTransferWindow::start_transfer(const FileLink& link, bool send) {
  const FilePane& source = send ? local : remote;
  const FilePane& other = send ? remote : local;
  std::vector<std::string> names(source.selected.begin(), source.selected.end());
  if (names.empty()) return;
  std::vector<std::string> existing;
  for (const std::string& name : names) {
    const bool there = std::any_of(other.entries.begin(), other.entries.end(),
                                   [&](const FileEntry& e) { return e.name == name; });
    if (there) existing.push_back(name);
  }
  if (!existing.empty()) {
    conflict = ConflictPrompt{std::move(names), std::move(existing), send};
    return;
  }
  replace_choice = ReplaceChoice::Unset;
  transfer_selection(link, send, names);
}

void FileTransferWindow::answer_conflict(const FileLink& link, ConflictAnswer answer) {
  if (!conflict) return;
  ConflictPrompt prompt = std::move(*conflict);
  conflict.reset();
  switch (answer) {
    case ConflictAnswer::Cancel:
      log_info("cancelled");
      return;
    case ConflictAnswer::Replace:
      replace_choice = ReplaceChoice::Replace;
      transfer_selection(link, prompt.send, prompt.names);
      return;
    case ConflictAnswer::Skip: {
      replace_choice = ReplaceChoice::Skip;
      std::vector<std::string> rest;
      for (const std::string& name : prompt.existing)
        log_info(fmt::format("skipped {} (it exists)", name));
      for (const std::string& name : prompt.names)
        if (std::find(prompt.existing.begin(), prompt.existing.end(), name) ==
            prompt.existing.end())
          rest.push_back(name);
      transfer_selection(link, prompt.send, rest);
      return;
    }
  }
}

void FileTransferWindow::transfer_selection(const FileLink& link, bool send,
                                            const std::vector<std::string>& names) {
  if (send) {
    std::vector<fs::path> paths;
    for (const std::string& name : names)
      paths.push_back(fs::path(local.path) / name);
    send_selection(paths, replace_choice == ReplaceChoice::Replace);
    return;
  }
  log_info(fmt::format("{} fetching {} item(s) into {}", kDownArrow, names.size(), local.path));
  fetch_items_ = 0;
  fetch_limit_told_ = false;
  std::vector<FileEntry> chosen;
  for (const std::string& name : names) {
    auto it = std::find_if(remote.entries.begin(), remote.entries.end(),
                           [&](const FileEntry& e) { return e.name == name; });
    if (it != remote.entries.end()) chosen.push_back(*it);
  }
  fetch_into(link, remote.path, local.path, chosen);
  refresh_local = true;
}

void FileTransferWindow::fetch_into(const FileLink& link, const std::string& remote_folder,
                                    const fs::path& local_folder,
                                    const std::vector<FileEntry>& entries, std::size_t depth) {
  for (const FileEntry& entry : entries) {
    // A host's listing may be endless: a fetch takes a bounded tree.
    if (fetch_items_ >= kMostFetchItems) {
      if (!std::exchange(fetch_limit_told_, true))
        log(2, fmt::format("\xE2\x9C\x97 the fetch stopped at {} files and folders, as many as "
                           "one fetch takes",
                           kMostFetchItems));
      return;
    }
    ++fetch_items_;
    // A name from the host becomes a path here only when it stays inside the chosen folder.
    const std::optional<fs::path> local_path = safe_child(local_folder, entry.name);
    if (!local_path) {
      log(2, fmt::format("\xE2\x9C\x97 {}: unsafe name", shown(entry.name)));
      continue;
    }
    // Refused here, before the host is asked for more of it.
    if (entry.name.size() > NAME_MAX || local_path->native().size() >= PATH_MAX) {
      log(2, fmt::format("\xE2\x9C\x97 {}: the name or its path is too long for this computer",
                         shown(entry.name)));
      continue;
    }
    const std::string remote_path = remote_child_path(remote_folder, entry.name);
    if (entry.is_dir) {
      if (depth + 1 > kMostFetchDepth) {
        log(2, fmt::format("\xE2\x9C\x97 {}: more than {} folders deep, not fetched",
                           shown(entry.name), kMostFetchDepth));
        continue;
      }
      awaited_listings.push_back({remote_path, *local_path, depth + 1});
      send_request(link, th::ListFolder{remote_path});
    } else {
      fetch_file(remote_path, *local_path, entry.size);
    }
  }
}

void FileTransferWindow::send_selection(const std::vector<fs::path>& paths, bool replace) {
  auto walk = std::make_shared<Walk>();
  walk->replace = replace;
  walks_.push_back(walk);
  boost::asio::post(walk_executor_, [walk, paths, wake = wake] {
    std::vector<FoundFile> found;
    for (const fs::path& path : paths) {
      const std::string top = path.filename().string();
      // A root has no name to send under.
      if (top.empty()) continue;
      collect_files(path, {zk::base::utf8_lossy(top)}, true, found);
      std::lock_guard lock(walk->mutex);
      if (walk->cancelled) return;
    }
    {
      std::lock_guard lock(walk->mutex);
      walk->files = std::move(found);
      walk->done = true;
    }
    if (wake) wake();
  });
}

void FileTransferWindow::start_walked_sends(const FileLink& link) {
  for (auto it = walks_.begin(); it != walks_.end();) {
    std::vector<FoundFile> found;
    bool replace = false;
    {
      std::lock_guard lock((*it)->mutex);
      if (!(*it)->done) {
        ++it;
        continue;
      }
      found = std::move((*it)->files);
      replace = (*it)->replace;
    }
    it = walks_.erase(it);
    if (found.empty()) {
      log_info("nothing to send (empty folders)");
      continue;
    }
    std::vector<zk::client::UploadFile> items;
    for (FoundFile& file : found) {
      std::string remote_path = remote.path;
      std::string name;
      for (const std::string& part : file.components) {
        remote_path = remote_child_path(remote_path, part);
        name += name.empty() ? part : "/" + part;
      }
      const std::uint32_t id = next_id++;
      TransferRecord record;
      record.name = std::move(name);
      record.started = now();
      record.heard = record.started;
      record.total = file.size;
      record.upload = true;
      transfers[id] = std::move(record);
      ++unfinished_;
      items.push_back({std::move(file.local), std::move(remote_path), replace, id});
    }
    if (link.session && link.session->shared &&
        link.session->shared->peer_protocol.load() < zk::client::kUploadToProtocol)
      log_info(
          "the remote computer runs an older Zorvik: the files go to its Downloads/Zorvik "
          "folder");
    log_info(fmt::format("{} sending {} file(s) to {}", kUpArrow, items.size(), remote.path));
    if (link.session && link.runtime) {
      zk::client::UploadInputs inputs;
      inputs.files = std::move(items);
      inputs.bulk = link.session->bulk;
      inputs.shared = link.session->shared;
      boost::asio::co_spawn(link.runtime, zk::client::upload_files_task(std::move(inputs)),
                            [](const std::exception_ptr&) {});
    }
    refresh_remote = true;
  }
}

void FileTransferWindow::fetch_file(const std::string& remote_path, const fs::path& local_path,
                                    std::uint64_t size) {
  if (exists_here(local_path) && replace_choice != ReplaceChoice::Replace) {
    log_info(fmt::format("skipped {} (it exists here)", path_text(local_path)));
    return;
  }
  const std::uint32_t id = next_id++;
  TransferRecord record;
  record.name = path_text(local_path.filename());
  record.started = now();
  record.heard = record.started;
  record.total = size;
  transfers[id] = std::move(record);
  ++unfinished_;
  ++unfinished_fetches_;
  pending_fetches.push_back({remote_path, local_path, id});
}

void FileTransferWindow::on_listing(const FileLink& link, const std::string& path,
                                    const std::vector<FileEntry>& entries,
                                    const std::optional<std::string>& error) {
  // A folder being fetched takes only the listing of the very folder it asked for; the remote
  // pane takes the first listing nobody else asked for. Anything else was never asked.
  auto awaited = std::find_if(
      awaited_listings.begin(), awaited_listings.end(),
      [&](const AwaitedListing& a) { return a.local_folder && a.remote_path == path; });
  if (awaited == awaited_listings.end())
    awaited = std::find_if(awaited_listings.begin(), awaited_listings.end(),
                           [](const AwaitedListing& a) { return !a.local_folder; });
  if (awaited == awaited_listings.end()) {
    zk::log::warn(kTarget, "a listing of {} that nobody asked for was dropped", shown(path));
    return;
  }
  const std::optional<fs::path> local_folder = awaited->local_folder;
  const std::size_t depth = awaited->depth;
  awaited_listings.erase(awaited);

  if (!local_folder) {
    remote.error = error;
    if (error) return;
    remote.path = path;
    remote.path_text = path;
    remote.entries = entries;
    remote.selected.clear();
    remote.anchor.reset();
    return;
  }
  if (error) {
    log(2, fmt::format("\xE2\x9C\x97 {}: {}", shown(path), *error));
    return;
  }
  std::error_code ec;
  fs::create_directories(*local_folder, ec);
  if (ec) {
    log(2, fmt::format("\xE2\x9C\x97 {}: {}", path_text(*local_folder), ec.message()));
    return;
  }
  fetch_into(link, path, *local_folder, entries, depth);
}

void FileTransferWindow::end_record(std::uint32_t id, TransferRecord& record,
                                    const std::optional<std::string>& error) {
  record.finished = true;
  record.error = error;
  --unfinished_;
  if (!record.upload) --unfinished_fetches_;
  asked_.erase(id);
  const std::string_view arrow = record.upload ? kUpArrow : kDownArrow;
  if (error) {
    log(2, fmt::format("\xE2\x9C\x97 {} {}: {}", arrow, record.name, *error));
    return;
  }
  const std::uint64_t size = std::max(record.done, record.total);
  const float seconds =
      std::max(std::chrono::duration<float>(now() - record.started).count(), 0.01F);
  const double rate = static_cast<double>(size) / static_cast<double>(seconds);
  const std::uint64_t per_second =
      rate >= 18446744073709551615.0 ? ~0ULL : static_cast<std::uint64_t>(rate);
  log(1, fmt::format("\xE2\x9C\x93 {} {}  {} in {:.1f} s ({}/s)", arrow, record.name,
                     zk::client::files::format_size(size), seconds,
                     zk::client::files::format_size(per_second)));
}

bool FileTransferWindow::finish_transfer(std::uint32_t id, const std::string& name, bool finished,
                                         const std::optional<std::string>& error,
                                         std::uint64_t done, std::uint64_t total) {
  auto it = transfers.find(id);
  if (it == transfers.end()) return false;
  TransferRecord& record = it->second;
  if (!name.empty()) record.name = name;
  if (total != 0) record.total = total;
  record.done = std::max(record.done, done);
  record.heard = now();
  if (finished && !record.finished) end_record(id, record, error);
  return true;
}

void FileTransferWindow::drop_files(std::vector<fs::path> paths) {
  for (fs::path& p : paths)
    dropped_.push_back(std::move(p));
}

void FileTransferWindow::cancel_all(const FileLink& link) {
  pending_fetches.clear();
  for (const auto& walk : walks_) {
    std::lock_guard lock(walk->mutex);
    walk->cancelled = true;
  }
  walks_.clear();
  // Folders still being listed for a fetch are fetched no further.
  std::erase_if(awaited_listings,
                [](const AwaitedListing& a) { return a.local_folder.has_value(); });
  for (auto& [id, record] : transfers) {
    if (record.finished) continue;
    if (link.session) link.session->cancel_transfer(id);
    end_record(id, record, std::string(kCancelledText));
  }
}

void FileTransferWindow::clear() {
  log_lines.clear();
  std::erase_if(transfers, [](const auto& entry) { return entry.second.finished; });
}

void FileTransferWindow::log(std::uint8_t level, std::string text) {
  const float t = std::max(std::chrono::duration<float>(now() - started).count(), 0.0F);
  log_lines.push_back({t, level, std::move(text)});
  if (log_lines.size() > kLogLines)
    log_lines.erase(log_lines.begin(),
                    log_lines.begin() + static_cast<std::ptrdiff_t>(kLogLinesDropped));
}

void FileTransferWindow::start_fetches(const FileLink& link) {
  std::size_t running = unfinished_fetches_ - std::min(unfinished_fetches_, pending_fetches.size());
  while (running < kFetchesAtOnce && !pending_fetches.empty()) {
    PendingFetch fetch = std::move(pending_fetches.front());
    pending_fetches.pop_front();
    auto it = transfers.find(fetch.id);
    if (it == transfers.end()) continue;
    it->second.started = now();
    it->second.heard = it->second.started;
    it->second.requested = true;
    asked_.insert(fetch.id);
    if (link.session && link.session->shared) {
      auto targets = link.session->shared->pending_fetches.lock();
      (*targets)[fetch.id] =
          zk::client::PendingFetch{fetch.local_path, replace_choice == ReplaceChoice::Replace};
    }
    send_request(link, th::Fetch{fetch.id, fetch.remote_path});
    ++running;
  }
}

void FileTransferWindow::fail_silent_fetches(const FileLink& link) {
  const Instant at = now();
  // A copy: ending a record takes it out of the set.
  const std::set<std::uint32_t> asked = asked_;
  for (const std::uint32_t id : asked) {
    auto it = transfers.find(id);
    if (it == transfers.end() || it->second.finished) continue;
    if (at - it->second.heard < kFetchSilence) continue;
    // A late answer is refused, and nothing it wrote stays.
    if (link.session) link.session->cancel_transfer(id);
    end_record(id, it->second, std::string(kFetchSilenceText));
  }
}

bool FileTransferWindow::busy() const {
  const bool unfinished = unfinished_ != 0;
  const bool fetching_folders =
      std::any_of(awaited_listings.begin(), awaited_listings.end(),
                  [](const AwaitedListing& a) { return a.local_folder.has_value(); });
  return unfinished || !pending_fetches.empty() || !walks_.empty() || fetching_folders;
}

void FileTransferWindow::frame_work(const FileLink& link, bool allowed) {
  if (!allowed) {
    empty_without_access_ = empty_without_access_ || remote.path.empty();
  } else if (std::exchange(empty_without_access_, false) && remote.path.empty()) {
    // What was asked without access will never be answered with a folder.
    std::erase_if(awaited_listings, [](const AwaitedListing& a) { return !a.local_folder; });
    remote.error.reset();
    request_home(link);
  }
  start_fetches(link);
  fail_silent_fetches(link);
  start_walked_sends(link);
  if (!busy()) {
    if (refresh_remote) {
      refresh_remote = false;
      awaited_listings.push_back({remote.path, std::nullopt});
      send_request(link, th::ListFolder{remote.path});
    }
    if (refresh_local) {
      refresh_local = false;
      open_local(local.path);
    }
  }
  if (!dropped_.empty()) {
    std::vector<fs::path> dropped = std::move(dropped_);
    dropped_.clear();
    // Dropped files are never checked against what the other side has: they go without
    // replacing, and the host refuses a name that exists.
    if (allowed && !remote.path.empty()) send_selection(dropped, false);
  }
}

}  // namespace zorvik::gui::files
