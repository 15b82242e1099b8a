// Files the UI tweaks document names (the icon font, the logo): an absolute path as it stands, a
// relative name from the UI assets folder, or a file compiled into the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::gui {

// A file compiled into the program, found by its relative name before the assets folder.
struct BuiltinAsset {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// The UI assets folder: "assets/ui" beside the executable, or "../share/zorvik-support/ui" above
// it when installed; else the source tree's "assets/ui", fixed when the program was built, or
// none (empty) when the source tree had none.
std::filesystem::path ui_assets_folder();
// The choice above for an executable at `exe`.
std::filesystem::path find_ui_assets_folder(const std::filesystem::path& exe,
                                            const std::filesystem::path& build_time_folder);

// No name: none. An absolute name ("/…"): that file, or none after the warning "cannot read {}:
// {}". A relative name: the built-in asset of that name, else the file in `assets_folder` (none
// when there is no folder), or none without a message.
std::optional<std::vector<std::uint8_t>> read_asset(const std::optional<std::string>& name,
                                                    const std::optional<BuiltinAsset>& builtin,
                                                    const std::filesystem::path& assets_folder);
// As above, from ui_assets_folder().
std::optional<std::vector<std::uint8_t>> read_asset(const std::optional<std::string>& name,
                                                    const std::optional<BuiltinAsset>& builtin);

}  // namespace zorvik::gui
