#include "zk/client/received_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "zk/base/error.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/session_shared.hpp"

namespace zk::client {

namespace fs = std::filesystem;

namespace {

// Tries for a free name before giving up; each try loses a race with another program.
constexpr int kPlaceAttempts = 1000;
// Refused transfers remembered (and told) at most; later ones are dropped all the same.
constexpr std::size_t kRefusedFilesKept = 1024;

// A new file for the data, beside the destination: ".zorvik-{id}.part", then
// ".zorvik-{id}-{n}.part". Created exclusively, never through a symbolic link.
Result<std::pair<base::UniqueFd, fs::path>> create_partial(const fs::path& folder,
                                                           std::uint32_t id) {
  for (int n = 0;; ++n) {
    const fs::path path = folder / (n == 0 ? fmt::format(".zorvik-{}.part", id)
                                           : fmt::format(".zorvik-{}-{}.part", id, n));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{base::UniqueFd(fd), path};
    if (errno != EEXIST || n >= kPlaceAttempts) return fail(os_error(errno));
  }
}

// Where the complete file ends up: the destination, over what stands there only when the
// fetch asked to replace it and it is a file or a symbolic link (the link itself is replaced,
// never what it points at); else the next free name beside it.
Result<fs::path> place(const fs::path& partial, const fs::path& destination, bool replace) {
  if (replace) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
      if (::rename(partial.c_str(), destination.c_str()) != 0) return fail(os_error(errno));
      return destination;
    }
  }
  auto moved = move_without_replacing(partial, destination);
  if (!moved) return fail(std::move(moved.error()));
  if (*moved) return destination;
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    const fs::path candidate =
        free_path_in_folder(destination.parent_path(), destination.filename().string());
    moved = move_without_replacing(partial, candidate);
    if (!moved) return fail(std::move(moved.error()));
    if (*moved) return candidate;
  }
  return fail(os_error(EEXIST));
}

// What the window is told a received file is called: the last component of the host's name,
// cut between characters to what a file name holds.
std::string shown_name(std::string_view name) {
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  const auto* begin = reinterpret_cast<const unsigned char*>(name.data());
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t length =
        std::max<std::size_t>(1, base::utf8_sequence_length(begin + at, begin + name.size()));
    if (at + length > kReceivedNameBytes) break;
    at += length;
  }
  return std::string(name.substr(0, at));
}

void post(SessionShared& shared, std::string name, std::optional<std::string> error,
          std::uint64_t bytes, std::uint64_t size, std::uint32_t id, bool finished) {
  shared.push_event(
      events::TransferProgress{std::move(name), std::move(error), bytes, size, id, finished});
}

}  // namespace

fs::path free_path_in_folder(const fs::path& folder, std::string_view name) {
  std::string file = fs::path(name).filename().string();
  if (file.empty() || file == "." || file == ".." || name.find('\0') != std::string_view::npos)
    file = "file";
  const std::size_t dot = file.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? file.substr(0, dot) : file;
  const std::string extension = has_extension ? file.substr(dot) : std::string();

  fs::path candidate = folder / file;
  for (std::uint64_t n = 1;; ++n) {
    std::error_code ec;
    // Anything whose details can be read stands there, a dangling link included.
    (void)fs::symlink_status(candidate, ec);
    if (ec) return candidate;
    candidate = folder / fmt::format("{} ({}){}", stem, n, extension);
  }
}

Result<bool> move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    // A file system that cannot rename that way: a hard link does not replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    code = errno;
  }
  if (code == EEXIST) return false;
  return fail(os_error(code));
}

ReceivedFiles::~ReceivedFiles() {
  for (auto& [id, entry] : files_) {
    entry.file.reset();
    ::unlink(entry.partial.c_str());
  }
}

void ReceivedFiles::fail(SessionShared& shared, std::uint32_t id, Entry& entry, std::string error) {
  entry.file.reset();
  ::unlink(entry.partial.c_str());
  post(shared, entry.name, std::move(error), entry.bytes, entry.size, id, true);
}

void ReceivedFiles::on_start(SessionShared& shared, const proto::to_controller::FetchStart& m) {
  // A second start for an open id replaces the first, whose data goes.
  if (auto open = files_.find(m.id); open != files_.end()) {
    open->second.file.reset();
    ::unlink(open->second.partial.c_str());
    files_.erase(open);
  }
  // A fetch the window gave up: whatever comes for it is dropped without a word.
  if (shared.cancelled_transfers.lock()->contains(m.id)) {
    if (refused_.size() < kRefusedFilesKept) refused_.insert(m.id);
    return;
  }
  std::optional<PendingFetch> fetch;
  {
    auto pending = shared.pending_fetches.lock();
    if (auto it = pending->find(m.id); it != pending->end()) {
      fetch = std::move(it->second);
      pending->erase(it);
    }
  }
  if (!fetch) {
    // A host may only answer fetches: a file nobody asked for could be anything. A host that
    // sends thousands is told of no further than the first ones.
    if (refused_.size() < kRefusedFilesKept && refused_.insert(m.id).second)
      shared.push_event(events::Notice{std::string(kUnaskedFileNotice)});
    return;
  }
  refused_.erase(m.id);

  std::string name = shown_name(m.name);
  const fs::path folder = fetch->path.parent_path();
  std::error_code ignored;
  // A failure shows when the file is created.
  if (!folder.empty()) fs::create_directories(folder, ignored);
  auto partial = create_partial(folder.empty() ? fs::path(".") : folder, m.id);
  if (!partial) {
    post(shared, std::move(name), partial.error().chained_text(), 0, m.size, m.id, true);
    return;
  }
  const int fd = partial->first.get();
  post(shared, name, std::nullopt, 0, m.size, m.id, false);
  files_.emplace(
      m.id, Entry{std::move(name), record::fd_file_writer(std::move(partial->first)), fd,
                  std::move(partial->second), std::move(fetch->path), fetch->replace, 0, m.size});
}

void ReceivedFiles::on_data(SessionShared& shared, const proto::to_controller::FetchChunk& m) {
  auto it = files_.find(m.id);
  if (it == files_.end()) return;
  Entry& entry = it->second;
  if (shared.cancelled_transfers.lock()->contains(m.id)) {
    entry.file.reset();
    ::unlink(entry.partial.c_str());
    files_.erase(it);
    if (refused_.size() < kRefusedFilesKept) refused_.insert(m.id);
    return;
  }
  entry.bytes += m.data.size();
  if (entry.bytes > entry.size) {
    fail(shared, m.id, entry, std::string(kMoreThanAnnouncedText));
    files_.erase(it);
    return;
  }
  if (auto written = entry.file->write(m.data); !written) {
    fail(shared, m.id, entry, written.error().chained_text());
    files_.erase(it);
    return;
  }
  // The start told the name.
  post(shared, std::string(), std::nullopt, entry.bytes, entry.size, m.id, false);
}

void ReceivedFiles::on_end(SessionShared& shared, const proto::to_controller::TransferDone& m) {
  if (refused_.erase(m.id) > 0) return;
  auto it = files_.find(m.id);
  if (it == files_.end()) {
    // The host's answer to one of this controller's uploads.
    if (m.error) shared.uploads.lock()->stop(m.id);
    post(shared, std::string(), m.error, 0, 0, m.id, true);
    return;
  }
  Entry entry = std::move(it->second);
  files_.erase(it);
  if (shared.cancelled_transfers.lock()->contains(m.id)) {
    entry.file.reset();
    ::unlink(entry.partial.c_str());
    return;
  }
  if (m.error) return fail(shared, m.id, entry, *m.error);
  if (entry.bytes != entry.size)
    return fail(
        shared, m.id, entry,
        fmt::format("the file arrived incomplete ({} of {} bytes)", entry.bytes, entry.size));
  // On the disk before it takes the destination's name.
  if (::fdatasync(entry.fd) != 0) return fail(shared, m.id, entry, os_error(errno).chained_text());
  entry.file.reset();
  if (auto placed = place(entry.partial, entry.destination, entry.replace); !placed)
    return fail(shared, m.id, entry, placed.error().chained_text());
  post(shared, entry.name, std::nullopt, entry.bytes, entry.size, m.id, true);
}

}  // namespace zk::client
