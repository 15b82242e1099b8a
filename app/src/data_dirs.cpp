#include "zorvik/data_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> home_dir() {
  auto home = env_path("HOME");
  if (!home || !home->is_absolute()) return std::nullopt;
  return home;
}

std::optional<fs::path> config_home() {
  // Relative values of XDG_CONFIG_HOME are invalid and ignored.
  if (auto xdg = env_path("XDG_CONFIG_HOME"); xdg && xdg->is_absolute()) return xdg;
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

// A line such as XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs.
std::optional<fs::path> from_user_dirs(const fs::path& home, std::string_view variable) {
  auto config = config_home();
  if (!config) return std::nullopt;
  std::ifstream in(*config / "user-dirs.dirs");
  std::string line;
  const std::string key = std::string(variable) + "=\"";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    auto quote = value.find('"');
    if (quote == std::string::npos) return std::nullopt;
    value.resize(quote);
    if (value.rfind("$HOME", 0) == 0) return home / fs::path(value.substr(5)).relative_path();
    if (fs::path(value).is_absolute()) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

fs::path support_data_dir() {
  if (auto config = config_home()) return *config / "zorvik-support";
  return fs::path(".zorvik-support");
}

fs::path machine_data_dir() {
  if (auto dir = env_path("ZORVIK_MACHINE_DATA_DIR")) return *dir;
  return fs::path("/var/lib/zorvik-support");
}

std::optional<fs::path> documents_dir() {
  static std::once_flag once;
  static std::optional<fs::path> documents;
  std::call_once(once, [] {
    auto home = home_dir();
    if (!home) return;
    documents = from_user_dirs(*home, "XDG_DOCUMENTS_DIR");
    if (!documents) documents = *home / "Documents";
  });
  return documents;
}

fs::path downloads_folder() {
  std::error_code ignored;
  auto home = home_dir();
  if (home) {
    for (const auto& candidate : {from_user_dirs(*home, "XDG_DOWNLOAD_DIR"),
                                  std::optional<fs::path>(*home / "Downloads")}) {
      if (candidate && fs::is_directory(*candidate, ignored)) return *candidate;
    }
    if (fs::is_directory(*home, ignored)) return *home;
  }
  auto temp = fs::temp_directory_path(ignored);
  return ignored ? fs::path("/tmp") : temp;
}

}  // namespace zorvik
