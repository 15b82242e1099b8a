// Reading a whole file into memory, for fonts, pictures and the other files the look names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "zk/base/error.hpp"

namespace zorvik::util {

// Files larger than this are refused rather than read ("the file is too large").
inline constexpr std::uintmax_t kReadFileLimit = 256u << 20;

// The file's bytes; the system's error when it cannot be opened or read (a folder included).
zk::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);

}  // namespace zorvik::util
