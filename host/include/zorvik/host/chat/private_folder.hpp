// Folders of this user's own for files that must not go into the shared temporary folder: under
// $XDG_RUNTIME_DIR, else under the user's cache folder, made 0700 and checked before every use,
// so that another account cannot plant the folder or a link in its place.
#pragma once

#include <filesystem>
#include <string_view>

#include "zk/base/error.hpp"

namespace zorvik::host::chat {

// Where the private folder `name` lies: $XDG_RUNTIME_DIR/name when that is an absolute path,
// else $XDG_CACHE_HOME/name, else ~/.cache/name; empty when none of them is known. Touches no
// disk.
std::filesystem::path private_folder_path(std::string_view name);

// Makes `folder` (mode 0700, with its missing parents) or checks the one that is there: a real
// folder, not a symbolic link, owned by this user and closed to everybody else. Every refusal
// is a whole sentence, and nothing is written into a refused folder.
zk::Status ensure_private_folder(const std::filesystem::path& folder);

}  // namespace zorvik::host::chat
