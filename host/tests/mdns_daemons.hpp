// A private D-Bus system bus and an avahi-daemon confined to the loopback interface, for tests
// that announce or browse services. Both are stopped by their pids.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/base/unique_fd.hpp"

namespace zorvik::platform_test {

class MdnsDaemons {
 public:
  // The error says why the daemons could not be started, for the test to skip with.
  static zk::Result<MdnsDaemons> start(const std::filesystem::path& dir);
  // Only the bus, for tests of a computer whose avahi-daemon is not running.
  static zk::Result<MdnsDaemons> start_bus_only(const std::filesystem::path& dir);

  MdnsDaemons(MdnsDaemons&& other) noexcept;
  MdnsDaemons& operator=(MdnsDaemons&&) = delete;
  MdnsDaemons(const MdnsDaemons&) = delete;
  MdnsDaemons& operator=(const MdnsDaemons&) = delete;
  ~MdnsDaemons();

  // Kills avahi-daemon by its pid, as a crash would, and starts it again.
  zk::Status restart_avahi();

  // The host name the daemon announces for itself.
  static constexpr std::string_view kDaemonHostName = "zorvik-mdns-test";

 private:
  MdnsDaemons() = default;
  static zk::Result<pid_t> start_avahi(const std::filesystem::path& conf);
  pid_t bus_pid_ = -1;
  pid_t avahi_pid_ = -1;
  std::string previous_bus_address_;
  std::filesystem::path conf_;
  // This process's turn at the computer's avahi-daemon, held while the daemons run.
  zk::base::UniqueFd turn_;
  bool had_bus_address_ = false;
  bool restore_env_ = false;
};

// Runs a program and collects its standard output; it fails unless the program exits with 0,
// and is killed when it outlives `limit`.
zk::Result<std::string> capture_output(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds limit);

}  // namespace zorvik::platform_test
