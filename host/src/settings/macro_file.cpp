#include "zorvik/host/settings/macro_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "zk/base/base64.hpp"
#include "zk/base/json.hpp"
#include "zk/base/regular_file.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/base/unique_fd.hpp"
#include "zk/base/utf8.hpp"
#include "zk/net/random.hpp"

namespace zorvik::settings {

namespace fs = std::filesystem;

namespace {

// Far more than any list of macros a person writes.
constexpr std::size_t kMostRead = 16 * 1024 * 1024;

zk::Error last_os_error() {
  return zk::os_error(errno);
}

zk::Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return zk::fail(last_os_error());
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

MacroDef new_macro_def(std::string_view name, std::string message,
                       std::chrono::system_clock::time_point now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return MacroDef{std::to_string(ms > 0 ? ms : 0), std::string(zk::base::trim_unicode_space(name)),
                  std::move(message)};
}

std::expected<std::vector<MacroDef>, std::string> load_macro_file(std::string_view text) {
  auto macros = zk::base::from_json<std::vector<MacroDef>>(text);
  if (!macros) return std::unexpected("Invalid macro file: " + macros.error().chained_text());
  for (const MacroDef& m : *macros) {
    if (zk::base::trim_unicode_space(m.name).empty() || m.message.empty())
      return std::unexpected(
          std::string("Invalid macro file: a macro is missing its name or message"));
  }
  return std::move(*macros);
}

std::string macros_to_json(const std::vector<MacroDef>& macros) {
  auto text = zk::base::to_json(macros, zk::base::JsonStyle::pretty);
  return text ? std::move(*text) : std::string("[]");
}

zk::Result<std::string> read_macro_file(const fs::path& path) {
  auto fd = zk::base::open_regular_file(path, O_RDONLY);
  if (!fd) return zk::fail(std::move(fd.error()));
  auto text =
      zk::base::read_at_most(fd->get(), kMostRead, zk::base::utf8_lossy(path.filename().string()));
  if (!text) return zk::fail(std::move(text.error()));
  if (!zk::base::is_valid_utf8(*text))
    return zk::fail(zk::Error::from_text("stream did not contain valid UTF-8"));
  return text;
}

zk::Status write_macro_file(const fs::path& path, std::string_view text) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  zk::base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return zk::fail(last_os_error());
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return zk::fail(zk::os_error(EISDIR));

  // A file replaced keeps who may read it; a new one gets the usual mode.
  mode_t mode = 0644;
  struct stat st {};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;

  std::string temp;
  zk::base::UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    zk::net::os_random(random);
    temp = "." + name + "." + zk::base::hex_encode(random) + ".tmp";
    fd.reset(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0600));
    if (!fd && errno != EEXIST) return zk::fail(last_os_error());
  }
  if (!fd) return zk::fail(zk::os_error(EEXIST));

  auto written = [&]() -> zk::Status {
    if (auto status = write_all(fd.get(), text); !status) return status;
    if (::fchmod(fd.get(), mode) != 0) return zk::fail(last_os_error());
    if (::fsync(fd.get()) != 0) return zk::fail(last_os_error());
    if (::close(fd.release()) != 0) return zk::fail(last_os_error());
    if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0)
      return zk::fail(last_os_error());
    return {};
  }();
  if (!written) {
    fd.reset();
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return written;
  }
  // The rename reaches the disk only with the folder.
  if (::fsync(dir.get()) != 0) return zk::fail(last_os_error());
  return {};
}

}  // namespace zorvik::settings
