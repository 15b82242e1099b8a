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

// A file name holds this many bytes at most (the Linux file systems' limit).
inline constexpr std::size_t kMaxNameBytes = 255;
// A taken name is numbered up to this many times before the upload is refused; the name is cut so
// that its numbered forms still fit kMaxNameBytes.
inline constexpr std::uint64_t kMaxNumbered = 9999;
// What is left of kMaxNameBytes beside the longest number, " (9999)".
inline constexpr std::size_t kMaxDownloadNameBytes = kMaxNameBytes - 7;

// The last component of the name the controller offered ("\" and "/" both separate); "file"
// when there is none ("", ".", "..", a bare drive or root). A name with NUL or another control
// character is refused. A longer name than kMaxDownloadNameBytes is cut between characters,
// keeping a short extension.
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
// name, and giving it up removes only what it made itself. Its descriptor holds a lock on it,
// which tells a host starting meanwhile that it is no leftover.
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
  // The record that names `temporary` while it is written, if one was made.
  std::filesystem::path record;
};

// Blocking. Creates `folder` (and what is missing above it), then the file, to be placed under
// the first free name of download_name(offered), numbered_name(..., 1), (..., 2), ... up to
// kMaxNumbered. A name is taken only when something, even a dangling link, stands there, so
// that two senders of one name get two files; any other answer of the file system (no access to
// the folder, say) ends the upload with its text.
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
