// Runs a command-line tool to its end and keeps what it printed: for tests that let real
// programs (mkvinfo, ffprobe, pngcheck, python) judge what the program wrote.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zk::testsupport {

struct ToolRun {
  bool started = false;
  // The exit code, 128 + the signal when a signal ended it, -1 when it outlived the limit
  // (it is then killed).
  int status = -1;
  std::string out;
  std::string err;
};

// argv[0] is looked up in the search path; standard input is /dev/null.
ToolRun run_tool(const std::vector<std::string>& argv,
                 std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace zk::testsupport
