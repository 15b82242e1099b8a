// A folder of the fuzzing run's own for targets that write files, made at first use and removed
// when the run ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zk::fuzz {

// The run's folder, named after `what` under the temporary folder; the same one every call.
inline const std::filesystem::path& scratch_folder(std::string_view what) {
  static std::filesystem::path folder;
  static const bool made = [&] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("fuzz-" + std::string(what) + "-XXXXXX"))
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return true;
  }();
  (void)made;
  return folder;
}

}  // namespace zk::fuzz
