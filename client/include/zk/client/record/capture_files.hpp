// Names and files of screenshots and recordings: "Zorvik <remote name> <local time>", cleaned
// for any file system, created under a name nobody has taken yet.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/base/unique_fd.hpp"

namespace zk::client::record {

inline constexpr std::string_view kRecordTarget = "zk_client::record";

// "2026-12-14 09-05-03" in this computer's time zone.
std::string local_time_text(std::chrono::system_clock::time_point when);
std::string local_time_text();

// "Zorvik {part} {time}", or "Zorvik {time}" when the name leaves no part.
std::string capture_file_stem(std::string_view name, std::chrono::system_clock::time_point when);
std::string capture_file_stem(std::string_view name);

// A file name holds at most 255 bytes on Linux. The part leaves room for "Zorvik ", the time
// before it and " (9999).mkv" after it.
inline constexpr std::size_t kFileNamePartBytes =
    255 - std::string_view("Zorvik  2026-12-14 09-05-03 (9999).mkv").size();

// The name with control characters as spaces, "*/:<>?\| and the double quote as '_', white space
// collapsed, at most 60 characters and kFileNamePartBytes bytes (cut between characters), no
// trailing dots or spaces and no leading dots.
std::string file_name_part(std::string_view name);

struct CreatedFile {
  std::filesystem::path path;
  base::UniqueFd fd;
};

// Creates "{stem}.{extension}" in the folder, else "{stem} (2).{extension}" and so on up to 9999,
// exclusively and never through a symbolic link. Only a taken name moves on to the next number.
Result<CreatedFile> create_unique_file(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension);

}  // namespace zk::client::record
