#include "zorvik/host/session/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "zk/base/unicode_space.hpp"
#include "zk/base/utf8.hpp"
#include "zk/client/files/file_names.hpp"
#include "zorvik/host/platform/console_user.hpp"

namespace zorvik::host::session {

namespace fs = std::filesystem;
using zk::proto::FileEntry;
using zk::proto::to_controller::FolderListing;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

FolderListing unreadable(std::string path, int error) {
  return FolderListing{std::move(path),
                       {},
                       fmt::format("{} (os error {})", zk::os_error(error).short_text(), error)};
}

std::string canonical_text(const std::string& folder) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return folder;
  return zk::base::utf8_lossy(resolved.get());
}

}  // namespace

fs::path host_start_folder() {
  if (auto console = platform::console_user_profile_dir()) return *console;
  if (::geteuid() != 0) {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  }
  return "/";
}

FolderListing list_host_folder(const std::string& requested, const fs::path& start_folder) {
  std::string folder = requested;
  if (zk::base::trim_unicode_space(requested).empty()) folder = start_folder.string();
  // This computer has no drives: the top is the root folder.
  if (folder == "/" || folder == "\\") folder = "/";

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return unreadable(zk::base::utf8_lossy(folder), errno);
  const int dir_fd = ::dirfd(dir.get());
  std::vector<FileEntry> found;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    struct stat st {};
    // Not followed: a link to a folder is no folder here. An entry that cannot be read is left
    // out.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    found.push_back(FileEntry{zk::base::utf8_lossy(raw), S_ISDIR(st.st_mode),
                              static_cast<std::uint64_t>(st.st_size)});
  }
  // Names equal but for case go in byte order, so that a listing never depends on the order
  // the system read them in.
  std::sort(found.begin(), found.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  // The controller's own listings are in the same order.
  zk::client::files::sort_dir_entries(found);
  return FolderListing{canonical_text(folder), std::move(found), std::nullopt};
}

}  // namespace zorvik::host::session
