// Starting other programs, always from an argument list and never through a shell, so no text
// from a peer or a server can change what runs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"

namespace zorvik::platform {

// Who a started program runs as; applied in the order groups, gid, uid.
struct Credentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

struct LaunchSpec {
  // argv[0] is looked up in the search path when it holds no "/".
  std::vector<std::string> argv;
  // "NAME=value" entries replacing this process's environment; absent inherits it.
  std::optional<std::vector<std::string>> environment;
  std::optional<Credentials> credentials;
  // Empty keeps the current folder.
  std::string working_dir;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the program and waits for it: its exit code, or an error when it cannot be started or
  // is ended by a signal.
  virtual zk::Result<int> run(const std::vector<std::string>& argv) = 0;
  // Runs the program with its standard streams on the null device and waits for it, however
  // long it runs; `started` hears its process id first. Its exit code, 128 + the signal's number
  // for one ended by a signal (as a shell reports it), -1 when its end cannot be learnt; an error
  // only when it cannot be started.
  virtual zk::Result<int> run_quiet(const std::vector<std::string>& argv,
                                    const std::function<void(pid_t)>& started) {
    if (started) started(0);
    return run(argv);
  }
  // Starts the program without waiting for it; an error when it could not be started.
  virtual zk::Status start(const LaunchSpec& spec) = 0;
  // The full path of an installed program.
  virtual std::optional<std::string> find_program(std::string_view name) const = 0;
};

// Starts real processes. A started program is detached: it keeps no descriptor of ours and
// leaves no zombie behind.
CommandRunner& system_command_runner();

}  // namespace zorvik::platform
