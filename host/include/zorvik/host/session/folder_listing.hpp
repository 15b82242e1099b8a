// The controller's look into this computer's folders: one folder's entries, folders first and
// then by name in any letter case, or the reason it cannot be read.
#pragma once

#include <filesystem>
#include <string>

#include "zk/proto/host_to_controller.hpp"

namespace zorvik::host::session {

// Where a blank request starts: the home folder of the person at the console, else this
// process's own (unless it runs as root), else the root folder.
std::filesystem::path host_start_folder();

// Blocking. A request that is blank (white space only) lists `start_folder`; "/" or "\" the root
// folder; anything else is used exactly as it came. A link to a folder is listed as no folder.
// The answer's path is the folder's canonical form; a folder that cannot be read answers with
// the folder as used, no entries and "{system text} (os error {code})".
zk::proto::to_controller::FolderListing list_host_folder(const std::string& requested,
                                                         const std::filesystem::path& start_folder);

}  // namespace zorvik::host::session
