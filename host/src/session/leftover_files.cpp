#include "zorvik/host/session/leftover_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/unique_fd.hpp"

namespace zorvik::host::session {

namespace fs = std::filesystem;

namespace {

// Longer than any real path: a record beyond it is no record of ours.
constexpr std::size_t kMaxRecord = 8192;
// A record still empty this long after it was made lost its writer before the write.
constexpr auto kEmptyRecordAge = std::chrono::minutes(1);

std::optional<std::string> read_record(const fs::path& record) {
  zk::base::UniqueFd fd(::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text(kMaxRecord + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxRecord) return std::nullopt;
  text.resize(got);
  return text;
}

// Removes the temporary at `path` unless a running process holds it; false when one does.
bool remove_if_unheld(const fs::path& path, std::size_t& removed) {
  zk::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return true;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
    return true;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  // Still the file that was opened, not one put in its place since.
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_ino == opened.st_ino &&
      now.st_dev == opened.st_dev && ::unlink(path.c_str()) == 0)
    ++removed;
  return true;
}

bool old_enough(const fs::path& record) {
  std::error_code ec;
  const auto written = fs::last_write_time(record, ec);
  return !ec && fs::file_time_type::clock::now() - written > kEmptyRecordAge;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  constexpr std::string_view kStart = ".zorvik-";
  constexpr std::string_view kEnd = ".part";
  return name.size() == kStart.size() + 6 + kEnd.size() && name.starts_with(kStart) &&
         name.ends_with(kEnd);
}

zk::Status note_receiving(const fs::path& records, FileUnderway& file) {
  std::error_code ignored;
  fs::create_directories(records, ignored);
  std::string pattern = (records / "file-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  zk::base::UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
  if (!fd) return zk::fail(zk::os_error(errno));
  const std::string text = file.temporary.string();
  // One write: a record is either empty or whole.
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const int error = errno;
    ::unlink(buffer.data());
    return zk::fail(zk::os_error(error));
  }
  file.record = fs::path(buffer.data());
  return {};
}

std::size_t remove_leftovers(const fs::path& records) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path record = it->path();
    if (!record.filename().string().starts_with("file-")) continue;
    const auto text = read_record(record);
    if (!text) continue;
    if (text->empty()) {
      if (old_enough(record)) ::unlink(record.c_str());
      continue;
    }
    const fs::path temporary(*text);
    // Only a temporary of ours, by its full name, is ever removed.
    if (temporary.is_absolute() && is_temporary_name(temporary.filename().string()) &&
        !remove_if_unheld(temporary, removed))
      continue;
    ::unlink(record.c_str());
  }
  return removed;
}

}  // namespace zorvik::host::session
