#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zk/base/unicode_space.hpp"
#include "zk/base/utf8.hpp"
#include "zk/media/system_info.hpp"

namespace zk::media {

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Set and valid UTF-8, an empty value included.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string read_os_release() {
  std::string text = read_file("/etc/os-release");
  return text.empty() ? read_file("/usr/lib/os-release") : text;
}

}  // namespace

SystemFacts read_system_facts() {
  SystemFacts facts;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') facts.hostname = host;
  facts.os_release = read_os_release();
  utsname names{};
  if (uname(&names) == 0) {
    facts.kernel = names.release;
    facts.arch = names.machine;
  }
  facts.cpuinfo = read_file("/proc/cpuinfo");
  facts.meminfo = read_file("/proc/meminfo");
  facts.uptime = read_file("/proc/uptime");
  if (const long online = sysconf(_SC_NPROCESSORS_ONLN); online > 0)
    facts.online_processors = static_cast<std::uint32_t>(online);
  facts.username_variable = variable("USERNAME");
  facts.user_variable = variable("USER");
  return facts;
}

proto::SystemSummary summarize(const SystemFacts& facts) {
  proto::SystemSummary s;
  s.hostname = facts.hostname.value_or("unknown");
  s.os_name = "Linux";
  s.os_version = os_version_from_os_release(facts.os_release);
  s.kernel = facts.kernel;
  s.arch = facts.arch;
  const CpuInfo cpu = parse_cpuinfo(facts.cpuinfo);
  s.cpu = cpu.brand;
  s.cpu_cores = cpu.processors > 0 ? cpu.processors : facts.online_processors;
  if (const auto memory = parse_meminfo(facts.meminfo)) {
    s.memory_total_mb = memory->total >> 20;
    s.memory_used_mb = (memory->total - memory->available) >> 20;
  }
  s.uptime_secs = parse_uptime_secs(facts.uptime).value_or(0);
  s.username = facts.username_variable.value_or(facts.user_variable.value_or(""));
  return s;
}

proto::SystemSummary system_summary() {
  return summarize(read_system_facts());
}

std::string os_description() {
  const std::string version = os_version_from_os_release(read_os_release());
  return std::string(base::trim_unicode_space("Linux " + version));
}

}  // namespace zk::media
