// Files being received that a host killed half-way would leave behind. Each one's temporary name
// is written down in a record of its own in the data folder while it is written, and the
// temporary is locked by the process writing it; at start the host removes every temporary its
// records name that no running process holds, and the records with it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "zk/base/error.hpp"
#include "zorvik/host/session/received_files.hpp"

namespace zorvik::host::session {

// The folder of the data folder that holds the records.
inline constexpr std::string_view kReceivingRecords = "receiving";

// Blocking. Writes the record of `file` into `records` (made when missing) and keeps its name in
// the file, so that finishing or giving it up removes the record too.
zk::Status note_receiving(const std::filesystem::path& records, FileUnderway& file);

// Blocking. Removes what the records in `records` name and nobody writes any more; answers how
// many files it removed.
std::size_t remove_leftovers(const std::filesystem::path& records);

// The hidden temporary name a file is written under: ".zorvik-XXXXXX.part".
bool is_temporary_name(std::string_view name);

}  // namespace zorvik::host::session
