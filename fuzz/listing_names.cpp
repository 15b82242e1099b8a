// Any bytes as a folder listing a host sends (names one per line, the first byte of each saying
// folder or file): the order is a stable sort by the listing's rule, and a name becomes a local
// path only as one component inside the folder chosen for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zk/client/files/file_names.hpp"

namespace files = zk::client::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<zk::proto::FileEntry> entries;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    zk::proto::FileEntry entry;
    if (!line.empty()) {
      entry.is_dir = (static_cast<unsigned char>(line[0]) & 1) != 0;
      line.remove_prefix(1);
    }
    entry.name = std::string(line);
    entry.size = entries.size();
    entries.push_back(std::move(entry));
    at = end + 1;
  }

  std::vector<zk::proto::FileEntry> sorted = entries;
  files::sort_dir_entries(sorted);
  if (sorted.size() != entries.size()) std::abort();
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (files::cmp_dir_entries(sorted[i], sorted[i - 1])) std::abort();
  }
  // Stable: of entries that compare equal, the earlier in the listing stays first (the size
  // holds each entry's place in the listing).
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (!files::cmp_dir_entries(sorted[i - 1], sorted[i]) && sorted[i - 1].size > sorted[i].size)
      std::abort();
  }

  const std::filesystem::path folder = "/home/someone/Downloads";
  for (const auto& entry : entries) {
    (void)files::remote_child_path("C:", entry.name);
    (void)files::remote_child_path("/srv/share", entry.name);
    const bool safe = files::is_safe_entry_name(entry.name);
    const auto child = files::safe_child(folder, entry.name);
    if (child.has_value() && !safe) std::abort();
    if (!child) continue;
    if (child->parent_path() != folder) std::abort();
    if (child->filename().string() != entry.name) std::abort();
    if (entry.name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) std::abort();
  }
  return 0;
}
