// A private temporary folder for one test, and waiting for a line a detached writer writes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "zk/testsupport/temp_dir.hpp"

namespace zorvik::platform_test {

using zk::testsupport::TempDir;

// The file's text once it holds a whole line, waiting at most `limit` for a detached writer.
inline std::optional<std::string> wait_for_line(
    const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string got = text.str();
    if (!got.empty() && got.back() == '\n') return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace zorvik::platform_test
