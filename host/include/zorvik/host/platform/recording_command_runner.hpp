// A command runner for tests: records what would run and answers as it is told.
#pragma once

#include <algorithm>
#include <set>

#include "zorvik/host/platform/command_runner.hpp"

namespace zorvik::platform {

class RecordingCommandRunner final : public CommandRunner {
 public:
  // Programs find_program answers for, as "/usr/bin/{name}".
  std::set<std::string, std::less<>> installed;
  int exit_code = 0;
  std::optional<std::string> run_failure;
  std::optional<std::string> start_failure;

  std::vector<std::vector<std::string>> runs;
  std::vector<LaunchSpec> starts;

  zk::Result<int> run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    if (run_failure) return zk::fail(zk::Error::from_text(*run_failure));
    return exit_code;
  }
  zk::Status start(const LaunchSpec& spec) override {
    starts.push_back(spec);
    if (start_failure) return zk::fail(zk::Error::from_text(*start_failure));
    return {};
  }
  std::optional<std::string> find_program(std::string_view name) const override {
    if (installed.find(name) == installed.end()) return std::nullopt;
    return "/usr/bin/" + std::string(name);
  }
};

}  // namespace zorvik::platform
