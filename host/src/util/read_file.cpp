#include "zorvik/host/util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zk/base/unique_fd.hpp"

namespace zorvik::util {

zk::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  zk::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return zk::fail(zk::os_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return zk::fail(zk::os_error(errno));
  if (S_ISDIR(info.st_mode)) return zk::fail(zk::os_error(EISDIR));
  std::vector<std::uint8_t> bytes;
  if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return zk::fail(zk::os_error(errno));
    if (n == 0) return bytes;
    if (bytes.size() + static_cast<std::size_t>(n) > kReadFileLimit)
      return zk::fail(zk::Error::from_text("the file is too large"));
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace zorvik::util
