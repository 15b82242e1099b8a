// What this computer is: the summary a host reports to its controller and its server, and the
// one-line description of its operating system. Read from procfs, os-release and uname; the
// parsers take file contents, so that fixtures can stand in for the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zk/proto/host_records.hpp"

namespace zk::media {

// The first "cpu" line of procfs stat, in clock ticks since start.
struct CpuTimes {
  std::uint64_t busy = 0;   // every state but idle and iowait
  std::uint64_t total = 0;  // user, nice, system, idle, iowait, irq, softirq, steal
  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};
std::optional<CpuTimes> parse_proc_stat(std::string_view stat);

// The busy share between two readings in percent, clamped to 0..100; 0 when no time passed.
float cpu_busy_percent(const CpuTimes& before, const CpuTimes& after);

struct MemoryBytes {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
// MemTotal and MemAvailable (MemFree on kernels without it) of procfs meminfo.
std::optional<MemoryBytes> parse_meminfo(std::string_view meminfo);

// Whole seconds since start: the first field of procfs uptime.
std::optional<std::uint64_t> parse_uptime_secs(std::string_view uptime);

struct CpuInfo {
  std::string brand;             // the first "model name", trimmed; empty without one
  std::uint32_t processors = 0;  // "processor" entries
};
CpuInfo parse_cpuinfo(std::string_view cpuinfo);

// PRETTY_NAME of os-release, else NAME and VERSION_ID; empty without either.
std::string os_version_from_os_release(std::string_view os_release);

// The raw values the summary is made of.
struct SystemFacts {
  std::optional<std::string> hostname;
  std::string os_release;
  std::string kernel;
  std::string arch;
  std::string cpuinfo;
  std::string meminfo;
  std::string uptime;
  std::uint32_t online_processors = 0;
  std::optional<std::string> username_variable;  // USERNAME
  std::optional<std::string> user_variable;      // USER
};

SystemFacts read_system_facts();

// Missing values become "unknown" (host name), 0 or empty.
proto::SystemSummary summarize(const SystemFacts& facts);

// Blocking: reads the files and asks the system.
proto::SystemSummary system_summary();

// "Linux" and the os-release version: "Linux Debian GNU/Linux 12 (bookworm)".
std::string os_description();

}  // namespace zk::media
