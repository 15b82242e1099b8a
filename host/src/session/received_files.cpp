#include "zorvik/host/session/received_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "zk/base/utf8.hpp"
#include "zk/client/received_files.hpp"

namespace zorvik::host::session {

namespace fs = std::filesystem;

namespace {

bool is_bare_drive(std::string_view name) {
  return name.size() == 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// A file size limit must fail the write rather than end this process.
void keep_going_past_size_limits() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

zk::Error cannot_create(const zk::Error& why) {
  return zk::Error::format("cannot create file: {}", why.short_text());
}

// The first `bytes` bytes of `text` or fewer, ending between two characters.
std::string_view cut_between_characters(std::string_view text, std::size_t bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length =
        std::max<std::size_t>(1, zk::base::utf8_sequence_length(begin + at, begin + text.size()));
    if (at + length > bytes) break;
    at += length;
  }
  return text.substr(0, at);
}

// A name cut to kMaxDownloadNameBytes; an extension of a few characters stays, so that the file
// still opens as what it is.
std::string fit_name(std::string name) {
  constexpr std::size_t kKeptExtension = 32;
  if (name.size() <= kMaxDownloadNameBytes) return name;
  const auto dot = name.rfind('.');
  const bool keep_extension =
      dot != std::string::npos && dot != 0 && name.size() - dot <= kKeptExtension;
  const std::string_view extension =
      keep_extension ? std::string_view(name).substr(dot) : std::string_view();
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  std::string fitted(cut_between_characters(stem, kMaxDownloadNameBytes - extension.size()));
  fitted += extension;
  return fitted;
}

}  // namespace

zk::Result<std::string> download_name(std::string_view offered) {
  if (has_control_character(offered))
    return zk::fail(zk::Error::from_text("the file name holds control characters"));
  // The last component that is not empty: "dir/" names "dir".
  std::string_view rest = offered;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\'))
    rest.remove_suffix(1);
  const auto cut = rest.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  if (last.empty() || last == "." || last == ".." ||
      (cut == std::string_view::npos && is_bare_drive(last)))
    return std::string("file");
  return fit_name(zk::base::utf8_lossy(last));
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

namespace {

// Where the data goes until it is whole: a new name in `folder`, hidden, of a fixed length
// whatever the final name's.
zk::Result<std::pair<zk::base::UniqueFd, fs::path>> create_temporary(const fs::path& folder,
                                                                     mode_t mode) {
  std::string pattern = (folder / ".zorvik-XXXXXX.part").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // Created exclusively, mode 0600 until fchmod.
  zk::base::UniqueFd fd(::mkostemps(buffer.data(), 5, O_CLOEXEC));
  if (!fd) return zk::fail(zk::os_error(errno));
  (void)::fchmod(fd.get(), mode);
  // Shared, so that a second descriptor can hold it over the close in finish_file.
  (void)::flock(fd.get(), LOCK_SH);
  return std::pair{std::move(fd), fs::path(buffer.data())};
}

// Whether something stands at `path`; any answer but "there is nothing" is an error.
zk::Result<bool> name_taken(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return zk::fail(zk::os_error(errno));
}

zk::Error too_many_of_that_name() {
  return zk::Error::format("{} files of that name are there already", kMaxNumbered + 1);
}

fs::path nth_name(const fs::path& folder, const std::string& name, std::uint64_t n) {
  return folder / (n == 0 ? name : numbered_name(name, n));
}

// Puts the whole file under the first name of its Downloads form free at this moment.
zk::Result<fs::path> place_at_free_name(const FileUnderway& file) {
  const fs::path folder = file.path.parent_path();
  const std::string name = file.offered;
  for (std::uint64_t n = 0; n <= kMaxNumbered; ++n) {
    const fs::path candidate = nth_name(folder, name, n);
    auto moved = zk::client::move_without_replacing(file.temporary, candidate);
    if (!moved) return zk::fail(std::move(moved.error()));
    if (*moved) return candidate;
  }
  return zk::fail(too_many_of_that_name());
}

}  // namespace

zk::Result<FileUnderway> create_download(const fs::path& folder, std::string_view offered) {
  keep_going_past_size_limits();
  auto name = download_name(offered);
  if (!name) return zk::fail(cannot_create(name.error()));
  // A failure here shows as the failure to create the file.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  std::uint64_t n = 0;
  for (;; ++n) {
    if (n > kMaxNumbered) return zk::fail(cannot_create(too_many_of_that_name()));
    auto taken = name_taken(nth_name(folder, *name, n));
    if (!taken) return zk::fail(cannot_create(taken.error()));
    if (!*taken) break;
  }
  auto temporary = create_temporary(folder, 0644);
  if (!temporary) return zk::fail(cannot_create(temporary.error()));
  return FileUnderway{nth_name(folder, *name, n),
                      std::move(temporary->second),
                      std::move(temporary->first),
                      FileUnderway::Placing::NextFreeName,
                      *name,
                      {}};
}

zk::Result<FileUnderway> create_chosen_file(const std::string& path_text, bool replace) {
  keep_going_past_size_limits();
  if (path_text.find('\0') != std::string::npos)
    return zk::fail(zk::Error::from_text("the path holds a NUL character"));
  const fs::path path(path_text);
  if (!path.is_absolute() || !path.has_filename())
    return zk::fail(zk::Error::format("{} is not the full path of a file", path_text));
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && !replace) return zk::fail(zk::Error::from_text("it already exists"));
  if (exists && !S_ISREG(st.st_mode)) return zk::fail(zk::Error::from_text("not a regular file"));

  std::error_code made;
  fs::create_directories(path.parent_path(), made);
  if (made) return zk::fail(zk::os_error(made.value()));
  // A replacement keeps the old file's mode.
  auto temporary = create_temporary(path.parent_path(), exists ? st.st_mode & 07777 : 0644);
  if (!temporary) return zk::fail(std::move(temporary.error()));
  return FileUnderway{path,
                      std::move(temporary->second),
                      std::move(temporary->first),
                      exists ? FileUnderway::Placing::Replacing : FileUnderway::Placing::Exactly,
                      {},
                      {}};
}

zk::Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return zk::fail(zk::os_error(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

void forget_record(const FileUnderway& file) {
  if (!file.record.empty()) ::unlink(file.record.c_str());
}

}  // namespace

zk::Result<fs::path> finish_file(FileUnderway file) {
  // Holds the temporary's lock from the close to its rename, so that a host starting meanwhile
  // leaves it alone.
  zk::base::UniqueFd guard(::open(file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (guard) (void)::flock(guard.get(), LOCK_SH);
  const int fd = file.fd.release();
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(file.temporary.c_str());
    forget_record(file);
    return zk::fail(zk::os_error(error));
  }
  zk::Result<fs::path> placed = file.path;
  switch (file.placing) {
    case FileUnderway::Placing::NextFreeName:
      placed = place_at_free_name(file);
      break;
    case FileUnderway::Placing::Exactly: {
      auto moved = zk::client::move_without_replacing(file.temporary, file.path);
      if (!moved) {
        placed = zk::fail(std::move(moved.error()));
      } else if (!*moved) {
        placed = zk::fail(zk::Error::from_text("it already exists"));
      }
      break;
    }
    case FileUnderway::Placing::Replacing:
      // A rename replaces whatever stands at the path, a link included, and never writes
      // through it.
      if (::rename(file.temporary.c_str(), file.path.c_str()) != 0)
        placed = zk::fail(zk::os_error(errno));
      break;
  }
  if (!placed) ::unlink(file.temporary.c_str());
  forget_record(file);
  return placed;
}

void discard_file(FileUnderway file) {
  ::unlink(file.temporary.c_str());
  file.fd.reset();
  forget_record(file);
}

}  // namespace zorvik::host::session
