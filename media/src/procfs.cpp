#include <algorithm>
#include <charconv>
#include <vector>

#include "zk/base/unicode_space.hpp"
#include "zk/media/system_info.hpp"

namespace zk::media {

namespace {

// The lines of a text, without their line breaks.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::uint64_t> number_at(std::string_view& rest) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
    rest.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end == rest.data()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return value;
}

// The value after "Key:" in a "Key: value" file (meminfo, cpuinfo).
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view rest = line.substr(key.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
    rest.remove_prefix(1);
  if (rest.empty() || rest.front() != ':') return std::nullopt;
  return rest.substr(1);
}

// An os-release value: unquoted, or in single or double quotes with backslash escapes.
std::string shell_value(std::string_view v) {
  v = base::trim_unicode_space(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char quote = v.front();
    v = v.substr(1, v.size() - 2);
    if (quote == '\'') return std::string(v);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
    return out;
  }
  return std::string(v);
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view stat) {
  for (std::string_view line : lines_of(stat)) {
    if (!line.starts_with("cpu ")) continue;
    std::string_view rest = line.substr(3);
    std::uint64_t fields[8] = {};
    int read = 0;
    for (; read < 8; ++read) {
      const auto n = number_at(rest);
      if (!n) break;
      fields[read] = *n;
    }
    // Kernels before 2.6.11 give fewer than eight; four (user to idle) are always there.
    if (read < 4) return std::nullopt;
    CpuTimes t;
    for (const std::uint64_t f : fields)
      t.total += f;
    t.busy = t.total - fields[3] - fields[4];
    return t;
  }
  return std::nullopt;
}

float cpu_busy_percent(const CpuTimes& before, const CpuTimes& after) {
  // Signed: counters that went back (a processor taken offline) must not wrap.
  const double total = static_cast<double>(after.total) - static_cast<double>(before.total);
  const double busy = static_cast<double>(after.busy) - static_cast<double>(before.busy);
  if (!(total > 0)) return 0.0f;
  return static_cast<float>(std::clamp(busy / total * 100.0, 0.0, 100.0));
}

std::optional<MemoryBytes> parse_meminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> total, available, free;
  for (std::string_view line : lines_of(meminfo)) {
    auto kib = [&](std::string_view key) -> std::optional<std::uint64_t> {
      auto value = field(line, key);
      if (!value) return std::nullopt;
      auto n = number_at(*value);
      if (!n) return std::nullopt;
      return *n * 1024;
    };
    if (auto v = kib("MemTotal")) total = v;
    if (auto v = kib("MemAvailable")) available = v;
    if (auto v = kib("MemFree")) free = v;
  }
  if (!total) return std::nullopt;
  const std::uint64_t left = available.value_or(free.value_or(0));
  return MemoryBytes{.total = *total, .available = std::min(left, *total)};
}

std::optional<std::uint64_t> parse_uptime_secs(std::string_view uptime) {
  return number_at(uptime);
}

CpuInfo parse_cpuinfo(std::string_view cpuinfo) {
  CpuInfo info;
  bool have_brand = false;
  for (std::string_view line : lines_of(cpuinfo)) {
    if (field(line, "processor")) ++info.processors;
    if (!have_brand) {
      if (auto brand = field(line, "model name")) {
        info.brand = std::string(base::trim_unicode_space(*brand));
        have_brand = true;
      }
    }
  }
  return info;
}

std::string os_version_from_os_release(std::string_view os_release) {
  std::optional<std::string> pretty, name, version;
  for (std::string_view line : lines_of(os_release)) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || line.starts_with('#')) continue;
    const std::string_view key = line.substr(0, eq);
    if (key == "PRETTY_NAME") pretty = shell_value(line.substr(eq + 1));
    if (key == "NAME") name = shell_value(line.substr(eq + 1));
    if (key == "VERSION_ID") version = shell_value(line.substr(eq + 1));
  }
  if (pretty && !pretty->empty()) return *pretty;
  std::string text = name.value_or("");
  if (version && !version->empty()) text += (text.empty() ? "" : " ") + *version;
  return text;
}

}  // namespace zk::media
