// The user's macros as a file to move between computers: a JSON array of {"id", "name",
// "message"} objects in that key order, two spaces of indentation, UTF-8 written as it is.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zorvik/host/settings/local_records.hpp"

namespace zorvik::settings {

// A new macro: its id is `now` in whole milliseconds since 1970 ("0" before), its name trimmed
// of white space, its message as given.
MacroDef new_macro_def(
    std::string_view name, std::string message,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The macros of a file's text, or the text that says why none are taken: "Invalid macro file: "
// and the JSON reader's account of the first fault, or "Invalid macro file: a macro is missing
// its name or message" when any name is blank or any message empty. Ids are not examined.
std::expected<std::vector<MacroDef>, std::string> load_macro_file(std::string_view text);

// The file's text; "[]" for an empty list (and for one that could not be written).
std::string macros_to_json(const std::vector<MacroDef>& macros);

// A macro file's text: a regular file, not through a link, at most 16 MiB of UTF-8.
zk::Result<std::string> read_macro_file(const std::filesystem::path& path);

// Replaces the file at `path` whole, as the settings are saved: a new temporary file beside it,
// synced and renamed over it, so that a failure leaves the old file as it was.
zk::Status write_macro_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zorvik::settings
