// Opening the program's own files (settings, log) so that what stands at the path cannot turn
// the open into something else: a symbolic link is not followed, and a FIFO, device, socket or
// folder is refused at once instead of being waited on or read without end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "zk/base/error.hpp"
#include "zk/base/unique_fd.hpp"

namespace zk::base {

// `flags` are the open flags (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...); O_NOFOLLOW and
// O_CLOEXEC are added. Errors: the system's, or "the file is a symbolic link, which is not
// followed", or "the file is not a regular file (a FIFO)" and the like.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags,
                                   mode_t mode = 0600);

// The rest of the file, or "{name} is larger than {} MiB" once more than `limit` bytes are seen.
Result<std::string> read_at_most(int fd, std::size_t limit, std::string_view name);

}  // namespace zk::base
