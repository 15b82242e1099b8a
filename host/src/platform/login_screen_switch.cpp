#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "zk/base/unique_fd.hpp"
#include "zorvik/host/platform/console_user.hpp"

namespace zorvik::platform {

bool login_screen_switch_on(const SwitchFile& file) {
  zk::base::UniqueFd fd(
      ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A switch that someone other than its owner could have written does not count.
  if (st.st_uid != file.owner || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;

  std::array<char, 8> buffer{};
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::string_view text(buffer.data(), got);
  return text == "1" || text == "1\n";
}

}  // namespace zorvik::platform
