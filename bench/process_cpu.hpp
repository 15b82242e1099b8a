// CPU time of another process, for the benchmarks that run the program beside a bare loop.
#pragma once

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zk::bench {

// User and system CPU seconds used so far, from a /proc stat file.
inline double cpu_seconds_in(const std::string& stat_file) {
  std::ifstream in(stat_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind(')') == std::string::npos) return 0;
  // The fields after the command name, which sits in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// User and system CPU seconds the process has used so far.
inline double cpu_seconds(pid_t pid) {
  return cpu_seconds_in("/proc/" + std::to_string(pid) + "/stat");
}

// The same for one thread of a process.
inline double cpu_seconds_of_task(pid_t pid, pid_t task) {
  return cpu_seconds_in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(task) +
                        "/stat");
}

}  // namespace zk::bench
