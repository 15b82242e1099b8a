// Runs a Python test peer under /usr/bin/python3 with a bounded time and collects its output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::net::testing {

// The script's standard output; fails when it cannot start, exits non-zero or runs too long
// (it is then killed).
Result<std::string> run_python(const std::string& script, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit = std::chrono::seconds(30));

// The output split into lines.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace zk::net::testing
