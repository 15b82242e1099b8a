#include "zorvik/host/chat/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace zorvik::host::chat {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

fs::path private_folder_path(std::string_view name) {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / name;
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / name;
  if (auto home = absolute_env("HOME")) return *home / ".cache" / name;
  return {};
}

zk::Status ensure_private_folder(const fs::path& folder) {
  if (folder.empty())
    return zk::fail(zk::Error::from_text(
        "There is no private folder for chat files: neither XDG_RUNTIME_DIR nor a home folder "
        "is known."));
  std::error_code ec;
  if (const fs::path parent = folder.parent_path(); !parent.empty()) {
    // Missing parents (a fresh cache folder) are made for this user alone.
    if (!fs::exists(parent, ec)) {
      fs::create_directories(parent, ec);
      if (ec)
        return zk::fail(
            zk::os_error(ec.value()).context(fmt::format("cannot create {}", parent.string())));
      ::chmod(parent.c_str(), 0700);
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return zk::fail(zk::os_error(errno).context(fmt::format("cannot create {}", folder.string())));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0)
    return zk::fail(zk::os_error(errno).context(fmt::format("cannot examine {}", folder.string())));
  if (S_ISLNK(info.st_mode))
    return zk::fail(
        zk::Error::format("{} is a symbolic link, not a private folder: nothing is "
                          "written there.",
                          folder.string()));
  if (!S_ISDIR(info.st_mode))
    return zk::fail(
        zk::Error::format("{} is not a folder: nothing is written there.", folder.string()));
  if (info.st_uid != ::geteuid())
    return zk::fail(zk::Error::format("{} belongs to another user: nothing is written there.",
                                      folder.string()));
  if ((info.st_mode & 077) != 0)
    return zk::fail(
        zk::Error::format("{} is open to other users: nothing is written there.", folder.string()));
  return {};
}

}  // namespace zorvik::host::chat
