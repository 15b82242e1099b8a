// The settings store: config.json is made once, on first start, and afterwards only ever
// replaced whole. A file that exists but does not read is never written over: it holds this
// computer's identity keys.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "zk/base/base64.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/regular_file.hpp"
#include "zk/base/unique_fd.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/client_env.hpp"
#include "zk/net/random.hpp"
#include "zorvik/host/settings/certificate_trust.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/host_name.hpp"

namespace zorvik::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "config.json";
constexpr std::string_view kTempPrefix = "config.";
constexpr std::string_view kTempSuffix = ".json.tmp";

zk::Error last_os_error() {
  return zk::os_error(errno);
}

// Far more than any settings file holds; a file past it is not read into memory.
constexpr std::size_t kMostRead = 16 * 1024 * 1024;

// Brings a mode to `wanted`, when the file or folder is ours to change; failing to is no reason
// not to read the settings.
void restrict_mode(int fd, mode_t wanted) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != wanted) ::fchmod(fd, wanted);
}

// The settings text: a regular file, not through a link, closed to others, and not too large.
zk::Result<std::string> read_settings(const fs::path& path) {
  auto fd = zk::base::open_regular_file(path, O_RDONLY);
  if (!fd) return zk::fail(std::move(fd.error()));
  restrict_mode(fd->get(), 0600);
  auto text = zk::base::read_at_most(fd->get(), kMostRead, kFileName);
  if (!text) return zk::fail(std::move(text.error()));
  if (!zk::base::is_valid_utf8(*text))
    return zk::fail(zk::Error::from_text("stream did not contain valid UTF-8"));
  return text;
}

// Whoever made the folder first, it is closed to other users once this program uses it.
void restrict_folder(const fs::path& folder) {
  zk::base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) restrict_mode(dir.get(), 0700);
}

// Creates the folder (and its parents) and opens it, closed to other users.
zk::Result<zk::base::UniqueFd> open_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  zk::base::UniqueFd dir;
  if (!ec) {
    dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) ec = std::error_code(errno, std::system_category());
  }
  if (ec) return zk::fail(zk::os_error(ec.value()).context(zk::errors::create_context(folder)));
  restrict_mode(dir.get(), 0700);
  return dir;
}

bool is_temp_name(std::string_view name) {
  return name.size() > kTempPrefix.size() + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
         name.ends_with(kTempSuffix);
}

// Temporary files of saves that died before their rename. Only the holder of the folder's lock
// writes one, so any found under the lock is stale.
void remove_stale_temps(int dir_fd) {
  int copy = ::dup(dir_fd);
  if (copy < 0) return;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(listing)) {
    if (is_temp_name(entry->d_name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const auto& name : stale)
    ::unlinkat(dir_fd, name.c_str(), 0);
}

zk::Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return zk::fail(last_os_error());
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes and syncs a new temporary file beside config.json, then renames it over the file.
zk::Status replace_file(int dir_fd, std::string_view text) {
  std::string temp;
  zk::base::UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    zk::net::os_random(random);
    temp = std::string(kTempPrefix) + zk::base::hex_encode(random) + std::string(kTempSuffix);
    fd.reset(
        ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd && errno != EEXIST) return zk::fail(last_os_error());
  }
  if (!fd) return zk::fail(zk::os_error(EEXIST));

  auto written = [&]() -> zk::Status {
    if (::fchmod(fd.get(), 0600) != 0) return zk::fail(last_os_error());
    if (auto status = write_all(fd.get(), text); !status) return status;
    if (::fsync(fd.get()) != 0) return zk::fail(last_os_error());
    if (::close(fd.release()) != 0) return zk::fail(last_os_error());
    if (::renameat(dir_fd, temp.c_str(), dir_fd, std::string(kFileName).c_str()) != 0) {
      return zk::fail(last_os_error());
    }
    return {};
  }();
  if (!written) {
    fd.reset();
    ::unlinkat(dir_fd, temp.c_str(), 0);
    return written;
  }
  // The rename reaches the disk only with the folder.
  if (::fsync(dir_fd) != 0) return zk::fail(last_os_error());
  return {};
}

std::mutex& save_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Config Config::new_() {
  Config config;
  config.device_name = default_device_name();
  config.keys = DeviceKeys::generate();
  std::array<std::uint8_t, zk::net::kPasswordSaltLen> salt{};
  zk::net::os_random(salt);
  config.password_salt = zk::base::base64_encode(salt);
  return config;
}

zk::Status Config::save(const fs::path& folder, const Config& config) {
  // The whole text first, so that a record that cannot be written touches nothing.
  auto text = serialize(config);
  if (!text) return zk::fail(std::move(text.error()));

  std::lock_guard process_lock(save_mutex());
  auto dir = open_folder(folder);
  if (!dir) return zk::fail(std::move(dir.error()));
  // Other processes of this user save into the same folder; the lock ends with the descriptor.
  while (::flock(dir->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return zk::fail(last_os_error());
  }
  remove_stale_temps(dir->get());
  auto saved = replace_file(dir->get(), *text);
  // Sessions that connect from now on follow the saved clipboard setting.
  if (saved) zk::client::set_clipboard_mode(config.clipboard_mode);
  return saved;
}

zk::Result<Config> Config::load(const fs::path& folder) {
  const fs::path path = folder / kFileName;
  struct stat st {};
  // lstat: a link in the file's place, even one that leads nowhere, is a file that exists.
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a missing file means a first start; anything else may hide the keys.
    if (errno != ENOENT) return zk::fail(last_os_error().context(zk::errors::read_context(path)));
    Config fresh = new_();
    if (auto saved = save(folder, fresh); !saved) return zk::fail(std::move(saved.error()));
    return fresh;
  }

  auto text = zk::add_context_on_failure(read_settings(path),
                                         [&] { return zk::errors::read_context(path); });
  if (!text) return zk::fail(std::move(text.error()));
  restrict_folder(folder);
  auto config = zk::add_context_on_failure(deserialize(*text),
                                           [&] { return zk::errors::parse_context(path); });
  if (!config) return zk::fail(std::move(config.error()));
  // A salt of zeros would be one that every such computer shares.
  auto salt = zk::base::decode_base64(config->password_salt);
  if (!salt || salt->size() != zk::net::kPasswordSaltLen) {
    return zk::fail(zk::Error::from_text("password_salt is not 16 bytes of base64")
                        .context(zk::errors::parse_context(path)));
  }
  for (const auto& cert : config->trusted_certs)
    register_trusted_certificate(cert.host, cert.sha256);
  zk::client::set_clipboard_mode(config->clipboard_mode);
  return config;
}

}  // namespace zorvik::settings
