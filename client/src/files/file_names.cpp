#include "zk/client/files/file_names.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "zk/base/utf8.hpp"

namespace zk::client::files {

namespace {

std::string lower_case(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:..." or "\\...": a path of the drive-letter style.
bool drive_style(std::string_view path) {
  return path.size() >= 2 &&
         ((is_letter(path[0]) && path[1] == ':') || (path[0] == '\\' && path[1] == '\\'));
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<const char*, 4> kUnits{"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

bool cmp_dir_entries(const proto::FileEntry& a, const proto::FileEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  return lower_case(a.name) < lower_case(b.name);
}

void sort_dir_entries(std::vector<proto::FileEntry>& entries) {
  struct Keyed {
    std::string key;
    proto::FileEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (proto::FileEntry& e : entries)
    keyed.push_back({lower_case(e.name), std::move(e)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;
  });
  for (std::size_t i = 0; i < keyed.size(); ++i)
    entries[i] = std::move(keyed[i].entry);
}

std::string remote_child_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder == "/" && drive_style(name)) return std::string(name);
  const char separator = drive_style(folder) ? '\\' : '/';
  std::string out(folder);
  if (folder.back() != '/' && folder.back() != '\\') out += separator;
  out += name;
  return out;
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  // C1 controls (U+0080 to U+009F) in UTF-8.
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const auto next = static_cast<unsigned char>(name[i + 1]);
    if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return false;
  }
  return true;
}

std::optional<std::filesystem::path> safe_child(const std::filesystem::path& folder,
                                                std::string_view name) {
  if (!is_safe_entry_name(name)) return std::nullopt;
  const std::filesystem::path base = folder.lexically_normal();
  const std::filesystem::path joined =
      (folder / std::filesystem::path(std::string(name))).lexically_normal();
  if (joined.is_absolute() != base.is_absolute() || joined.parent_path() != base) {
    // A folder given with a trailing separator normalises with an empty last part.
    if (base.filename().empty() && joined.parent_path() == base.parent_path()) return joined;
    return std::nullopt;
  }
  return joined;
}

}  // namespace zk::client::files
