// Files the controller sends to this computer: the name one gets in the Downloads folder, and
// creating it there or at a path the controller chose, so that nothing already there is
// overwritten by accident, written through a symbolic link, or left half-written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/base/unique_fd.hpp"
#include "zk/client/files/file_names.hpp"

namespace zorvik::host::session {

// Files from the controller go into this folder of the Downloads folder.
inline constexpr std::string_view kDownloadsSubfolder = "Zorvik";

// The last component of the name the controller offered ("\" and "/" both separate); "file"
// when there is none ("", ".", "..", a bare drive or root). A name with NUL or another control
// character is refused.
zk::Result<std::string> download_name(std::string_view offered);

// "{stem} ({n}){ext}", the extension from the last dot unless that dot starts the name:
// "archive.tar (1).gz", ".env (1)", "notes (1).".
std::string numbered_name(std::string_view name, std::uint64_t n);

// "{} B" below 1 KB, else "{:.1} KB" up to TB: as the controller's file window shows sizes.
using zk::client::files::format_size;
inline std::string size_text(std::uint64_t bytes) {
  return format_size(bytes);
}

// A file being written. It is written under a new name of its own beside where it ends up, and
// takes its place only once whole: a host that stops half-way leaves nothing under the final
// name, and giving it up removes only what it made itself.
struct FileUnderway {
  enum class Placing : std::uint8_t {
    // The first free name of the Downloads form: `path`, else `path` numbered.
    NextFreeName,
    // `path`, unless something stands there by then ("it already exists").
    Exactly,
    // `path`, over the regular file there.
    Replacing,
  };
  // Where it ends up (for NextFreeName the first name that was free when it began).
  std::filesystem::path path;
  std::filesystem::path temporary;
  zk::base::UniqueFd fd;
  Placing placing = Placing::Exactly;
  // For NextFreeName: the name its numbered forms are made from.
  std::string offered;
};

// Blocking. Creates `folder` (and what is missing above it), then the file, to be placed under
// the first free name of download_name(offered), numbered_name(..., 1), (..., 2), ... A name is
// taken only when nothing, not even a dangling link, stands there, so that two senders of one
// name get two files.
zk::Result<FileUnderway> create_download(const std::filesystem::path& folder,
                                         std::string_view offered);

// Blocking. A file for the full path the controller chose, its missing folders created. Without
// `replace` nothing already there is touched ("it already exists"); with it only a regular
// file is replaced, once the new one is complete, and never through a link.
zk::Result<FileUnderway> create_chosen_file(const std::string& path, bool replace);

// Blocking. Writes all of `bytes`.
zk::Status write_all(int fd, std::span<const std::uint8_t> bytes);

// Blocking. Closes the file and puts it in its place; answers where that is.
zk::Result<std::filesystem::path> finish_file(FileUnderway file);

// Blocking. Closes the file and removes what was written, by the name it was written under.
void discard_file(FileUnderway file);

}  // namespace zorvik::host::session
