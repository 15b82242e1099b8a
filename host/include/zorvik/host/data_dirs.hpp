// Where the program keeps its files.
#pragma once

#include <filesystem>
#include <optional>

namespace zorvik {

// The per-user folder of config.json and the log: $XDG_CONFIG_HOME/zorvik-support, else
// ~/.config/zorvik-support; ".zorvik-support" in the current folder when neither can be found.
// With HOME unset, the home folder is the account's in the password database.
std::filesystem::path support_data_dir();

// The machine-wide data folder: $ZORVIK_MACHINE_DATA_DIR, else /var/lib/zorvik-support.
std::filesystem::path machine_data_dir();

// The person's Documents folder (XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents), looked
// up once per process; absent when the home folder is unknown.
std::optional<std::filesystem::path> documents_dir();

// Where recordings and screenshots go when the settings name no folder: the Videos (Pictures)
// folder of user-dirs.dirs, else its Downloads folder, else the home folder, else the temporary
// folder. Read at each call.
std::filesystem::path default_recording_dir();
std::filesystem::path default_screenshot_dir();

// Where files from other computers go: the person's Downloads folder (XDG_DOWNLOAD_DIR of
// user-dirs.dirs, else ~/Downloads), else the home folder, else the temporary folder. Looked up
// on every call; never fails.
std::filesystem::path downloads_folder();

}  // namespace zorvik
