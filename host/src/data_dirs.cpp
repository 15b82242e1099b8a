#include "zorvik/host/data_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return fs::path(value);
}

// The account's home folder in the password database, for a process started without HOME.
std::optional<fs::path> home_from_password_database() {
  const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1U << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || entry.pw_dir == nullptr) return std::nullopt;
  fs::path home(entry.pw_dir);
  if (!home.is_absolute()) return std::nullopt;
  return home;
}

// HOME when it is set (and not empty); the password database's answer when it is not.
std::optional<fs::path> home_dir() {
  auto home = env_path("HOME");
  if (!home) return home_from_password_database();
  if (!home->is_absolute()) return std::nullopt;
  return home;
}

std::optional<fs::path> config_home() {
  // Relative values of XDG_CONFIG_HOME are invalid and ignored.
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

// One folder of user-dirs.dirs, such as XDG_VIDEOS_DIR="$HOME/Videos"; absent when the file or
// the key is missing.
std::optional<fs::path> user_dir_from_user_dirs(const fs::path& home, std::string_view key) {
  auto config = config_home();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    auto quote = value.find('"');
    if (quote == std::string::npos) return std::nullopt;
    value.resize(quote);
    if (value.rfind("$HOME", 0) == 0) return home / fs::path(value.substr(5)).relative_path();
    if (fs::path(value).is_absolute()) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

// The folder of `key`, then Downloads, then home, then the temporary folder. A folder set to the
// home folder itself is how user-dirs.dirs says there is none.
fs::path capture_dir(std::string_view key) {
  if (auto home = home_dir()) {
    const fs::path plain_home = (*home / "").lexically_normal();
    for (std::string_view name : {key, std::string_view("XDG_DOWNLOAD_DIR")}) {
      auto dir = user_dir_from_user_dirs(*home, name);
      if (dir && (*dir / "").lexically_normal() != plain_home) return *dir;
    }
    return *home;
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

}  // namespace

fs::path support_data_dir() {
  if (auto config = config_home()) return *config / "zorvik-support";
  return fs::path(".zorvik-support");
}

fs::path machine_data_dir() {
  if (auto dir = env_path("ZORVIK_MACHINE_DATA_DIR")) return *dir;
  return fs::path("/var/lib/zorvik-support");
}

std::optional<fs::path> documents_dir() {
  static std::once_flag once;
  static std::optional<fs::path> documents;
  std::call_once(once, [] {
    auto home = home_dir();
    if (!home) return;
    documents = user_dir_from_user_dirs(*home, "XDG_DOCUMENTS_DIR");
    if (!documents) documents = *home / "Documents";
  });
  return documents;
}

fs::path default_recording_dir() {
  return capture_dir("XDG_VIDEOS_DIR");
}

fs::path default_screenshot_dir() {
  return capture_dir("XDG_PICTURES_DIR");
}

fs::path downloads_folder() {
  std::error_code ignored;
  if (auto home = home_dir()) {
    for (const auto& candidate : {user_dir_from_user_dirs(*home, "XDG_DOWNLOAD_DIR"),
                                  std::optional<fs::path>(*home / "Downloads")}) {
      if (candidate && fs::is_directory(*candidate, ignored)) return *candidate;
    }
    if (fs::is_directory(*home, ignored)) return *home;
  }
  auto temp = fs::temp_directory_path(ignored);
  return ignored ? fs::path("/tmp") : temp;
}

}  // namespace zorvik
