#include "zorvik/gui/assets.hpp"

#include <system_error>

#include "zk/base/log.hpp"
#include "zorvik/host/util/read_file.hpp"

namespace zorvik::gui {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "zorvik::gui::tweaks";
}

fs::path find_ui_assets_folder(const fs::path& exe, const fs::path& build_time_folder) {
  const fs::path dir = exe.parent_path();
  for (const fs::path& candidate :
       {dir / "assets" / "ui", dir.parent_path() / "share" / "zorvik-support" / "ui"}) {
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(candidate, ec)) return candidate;
  }
  return build_time_folder;
}

fs::path ui_assets_folder() {
  static const fs::path folder = [] {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return find_ui_assets_folder(ec ? fs::path() : exe, ZK_UI_ASSETS_DIR);
  }();
  return folder;
}

std::optional<std::vector<std::uint8_t>> read_asset(const std::optional<std::string>& name,
                                                    const std::optional<BuiltinAsset>& builtin,
                                                    const fs::path& assets_folder) {
  if (!name) return std::nullopt;
  if (name->starts_with('/')) {
    auto bytes = util::read_file_bytes(*name);
    if (bytes) return std::move(*bytes);
    zk::log::warn(kTarget, "cannot read {}: {}", *name, bytes.error());
    return std::nullopt;
  }
  if (builtin && builtin->name == *name)
    return std::vector<std::uint8_t>(builtin->bytes.begin(), builtin->bytes.end());
  // Without a folder a relative name would be read from wherever the program was started.
  if (assets_folder.empty()) return std::nullopt;
  auto bytes = util::read_file_bytes(assets_folder / *name);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::vector<std::uint8_t>> read_asset(const std::optional<std::string>& name,
                                                    const std::optional<BuiltinAsset>& builtin) {
  return read_asset(name, builtin, ui_assets_folder());
}

}  // namespace zorvik::gui
