// Screenshots as 8-bit RGB PNG files written without compression: fast to write, large on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/client/record/file_writer.hpp"

namespace zk::client::record {

// Writes the PNG of `pixels` (RGBA, 4 bytes a pixel, row by row; alpha dropped) to `out`.
Status write_rgb_png(FileWriter& out, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> pixels);

// Saves the picture as "{stem}.png" (or the next free number) in the folder, made if missing.
// Errors: "the picture is empty", "cannot create {folder}", "cannot create a file in {folder}",
// "cannot write {file}"; a file that could not be written whole is removed.
Result<std::filesystem::path> save_png(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> pixels,
                                       const std::filesystem::path& folder, std::string_view stem);

}  // namespace zk::client::record
