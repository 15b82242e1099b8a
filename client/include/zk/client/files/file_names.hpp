// Folder entries as both sides show them: sizes as text, the listing order, remote paths in the
// remote computer's own style, and which names a listing from the host may give a local file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/proto/host_records.hpp"

namespace zk::client::files {

// "{} B" below 1024, else one decimal with KB, MB, GB or TB (the highest unit).
std::string format_size(std::uint64_t bytes);

// Folders first; then by the names in full Unicode lower case, compared byte by byte.
bool cmp_dir_entries(const proto::FileEntry& a, const proto::FileEntry& b);
// Stable: names equal in lower case keep their order.
void sort_dir_entries(std::vector<proto::FileEntry>& entries);

// The name in the folder, written the way the remote computer writes paths: a backslash after a
// drive ("C:") or a share ("\\srv"), "/" otherwise; the host's drives sit in its folder "/".
std::string remote_child_path(std::string_view folder, std::string_view name);

// A name a host's listing gives that may become a local file: not empty, not "." or "..", and
// free of "/", "\", NUL and control characters.
bool is_safe_entry_name(std::string_view name);
// `folder` / `name` when the name is safe and the joined path stays inside `folder`.
std::optional<std::filesystem::path> safe_child(const std::filesystem::path& folder,
                                                std::string_view name);

}  // namespace zk::client::files
