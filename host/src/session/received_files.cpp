#include "zorvik/host/session/received_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "zk/base/utf8.hpp"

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
  return zk::base::utf8_lossy(last);
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

zk::Result<FileUnderway> create_download(const fs::path& folder, std::string_view offered) {
  keep_going_past_size_limits();
  auto name = download_name(offered);
  if (!name) return zk::fail(cannot_create(name.error()));
  // A failure here shows as the failure to create the file.
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  zk::base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return zk::fail(cannot_create(zk::os_error(errno)));
  for (std::uint64_t n = 0;; ++n) {
    const std::string candidate = n == 0 ? *name : numbered_name(*name, n);
    // O_EXCL never follows a link: a link there, even a dangling one, is a name taken.
    zk::base::UniqueFd fd(::openat(dir.get(), candidate.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd) return FileUnderway{folder / candidate, std::nullopt, std::move(fd)};
    if (errno != EEXIST) return zk::fail(cannot_create(zk::os_error(errno)));
  }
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
  if (!exists) {
    zk::base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
      if (errno == EEXIST) return zk::fail(zk::Error::from_text("it already exists"));
      return zk::fail(zk::os_error(errno));
    }
    return FileUnderway{path, std::nullopt, std::move(fd)};
  }
  // The new content goes beside the old file and replaces it only once complete.
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX"));
  std::vector<char> buffer(temporary.begin(), temporary.end());
  buffer.push_back('\0');
  zk::base::UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
  if (!fd) return zk::fail(zk::os_error(errno));
  (void)::fchmod(fd.get(), st.st_mode & 07777);
  return FileUnderway{path, fs::path(buffer.data()), std::move(fd)};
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

zk::Status finish_file(FileUnderway file) {
  const int fd = file.fd.release();
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink((file.temporary ? *file.temporary : file.path).c_str());
    return zk::fail(zk::os_error(error));
  }
  if (!file.temporary) return {};
  // A rename replaces whatever stands at the path, a link included, and never writes through
  // it.
  if (::rename(file.temporary->c_str(), file.path.c_str()) != 0) {
    const int error = errno;
    ::unlink(file.temporary->c_str());
    return zk::fail(zk::os_error(error));
  }
  return {};
}

void discard_file(FileUnderway file) {
  file.fd.reset();
  ::unlink((file.temporary ? *file.temporary : file.path).c_str());
}

}  // namespace zorvik::host::session
