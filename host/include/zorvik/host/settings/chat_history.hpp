// Where chat transcripts go, with the folders the answer depends on given explicitly.
#pragma once

#include <filesystem>
#include <optional>

#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/policy.hpp"

namespace zorvik::settings {

// None when chat history is off; else the person's own folder when the policy leaves it to
// them, "chats" in a data folder inside the machine-wide folder, Documents/Zorvik/Chats, or
// "chats" in the data folder.
std::optional<std::filesystem::path> chat_history_folder_in(
    const Config& config, const AppPolicy& policy, const std::filesystem::path& data_folder,
    const std::filesystem::path& machine_folder,
    const std::optional<std::filesystem::path>& documents);

// Whether `path` starts with every component of `folder`, compared as written.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace zorvik::settings
