#include "zk/base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zk::base {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

}  // namespace

Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
  if (!fd) {
    const int e = errno;
    if (e == ELOOP) {
      return fail(Error::from_text("the file is a symbolic link, which is not followed"));
    }
    // A folder, or a FIFO opened for writing without a reader (ENXIO), fails before it can be
    // looked at through the descriptor.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return fail(Error::format("the file is not a regular file ({})", kind_of(st.st_mode)));
    }
    return fail(os_error(e));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) {
    return fail(Error::format("the file is not a regular file ({})", kind_of(st.st_mode)));
  }
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return fail(os_error(errno));
  }
  return fd;
}

Result<std::string> read_at_most(int fd, std::size_t limit, std::string_view name) {
  std::string text;
  std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error(errno));
    if (n == 0) return text;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      return fail(Error::format("{} is larger than {} MiB", name, limit / (1024 * 1024)));
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace zk::base
