// Records and enumerations the host describes itself with in its session messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace zk::proto {

struct DisplayInfo {
  std::uint32_t index = 0;  // position in the host's list, from 0
  std::string name;         // the monitor's friendly name, else "Display {}" counted from 1
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
  bool operator==(const DisplayInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(DisplayInfo, (), (index, name, width, height, primary))

struct FileEntry {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  bool operator==(const FileEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileEntry, (), (name, is_dir, size))

struct SystemSummary {
  // The device agent's `info` message writes it as the object "SystemInfo".
  static constexpr std::string_view kName = "SystemInfo";
  std::string hostname;
  std::string os_name;
  std::string os_version;
  std::string kernel;
  std::string arch;
  std::string cpu;
  std::uint32_t cpu_cores = 0;
  std::uint64_t memory_total_mb = 0;
  std::uint64_t memory_used_mb = 0;
  std::uint64_t uptime_secs = 0;
  std::string username;
  bool operator==(const SystemSummary&) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemSummary, (),
                      (hostname, os_name, os_version, kernel, arch, cpu, cpu_cores, memory_total_mb,
                       memory_used_mb, uptime_secs, username))

enum class AccessLevel : std::uint8_t { View = 0, Control = 1, Manage = 2 };
BOOST_DESCRIBE_ENUM(AccessLevel, View, Control, Manage)

// "view", "control" or "manage", as shown and logged.
std::string_view access_level_text(AccessLevel level);

enum class DeviceKind : std::uint8_t {
  Desktop = 0,
  Terminal = 1,
  Console = 2,
  Power = 3,
  Unknown = 4
};
BOOST_DESCRIBE_ENUM(DeviceKind, Desktop, Terminal, Console, Power, Unknown)

// "desktop", "terminal", "console", "power" or "unknown".
std::string_view device_kind_text(DeviceKind kind);

}  // namespace zk::proto
