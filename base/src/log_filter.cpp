#include "zk/base/log_filter.hpp"

#include <algorithm>
#include <cctype>

namespace zk::log {
namespace {

// Module paths of the program's own libraries and of the graphics and TLS layers whose chatter
// the built-in filters tone down.
constexpr std::string_view kOwnModules[] = {"zorvik", "zk_client", "zk_net", "zk_media",
                                            "zk_proto"};
constexpr std::string_view kGpuLayer = "zk_gui::gl";
constexpr std::string_view kShaderTranslator = "zk_gui::shader";
constexpr std::string_view kAppShell = "zk_gui::shell";
constexpr std::string_view kGuiRenderer = "zk_gui::renderer";
constexpr std::string_view kWaylandCapture = "zk_media::capture::wayland";
constexpr std::string_view kSystemCertVerifier = "zk_net::tls::system_verifier";

bool path_begins(std::string_view target, std::string_view path) {
  if (target.size() < path.size() || target.substr(0, path.size()) != path) return false;
  // "zk_net" begins "zk_net::carrier" but not "zk_network".
  return target.size() == path.size() || target.substr(path.size(), 2) == "::";
}

std::optional<Level> parse_level(std::string_view text) {
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

bool valid_path(std::string_view path) {
  if (path.empty()) return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
  });
}

}  // namespace

Filter& Filter::set(std::string module_path, Level level) {
  auto it = std::find_if(paths_.begin(), paths_.end(),
                         [&](const auto& entry) { return entry.first == module_path; });
  if (it != paths_.end()) {
    it->second = level;
  } else {
    paths_.emplace_back(std::move(module_path), level);
  }
  return *this;
}

Level Filter::level_for(std::string_view target) const {
  Level level = default_level_;
  std::size_t best = 0;
  for (const auto& [path, path_level] : paths_) {
    if (path.size() >= best && path_begins(target, path)) {
      best = path.size();
      level = path_level;
    }
  }
  return level;
}

bool Filter::enabled(Level level, std::string_view target) const {
  Level allowed = level_for(target);
  return level != Level::Off && allowed != Level::Off &&
         static_cast<int>(level) <= static_cast<int>(allowed);
}

std::optional<Filter> Filter::parse(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Entries without a path set the default; the last one wins.
  Filter filter(Level::Error);
  while (true) {
    std::size_t comma = text.find(',');
    std::string_view entry = trim(text.substr(0, comma));
    if (!entry.empty()) {
      std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(entry)) {
          filter.default_level_ = *level;
        } else if (valid_path(entry)) {
          filter.set(std::string(entry), Level::Trace);
        } else {
          return std::nullopt;
        }
      } else {
        std::string_view path = trim(entry.substr(0, eq));
        auto level = parse_level(trim(entry.substr(eq + 1)));
        if (!level || !valid_path(path)) return std::nullopt;
        filter.set(std::string(path), *level);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return filter;
}

Filter Filter::file_filter() {
  Filter f(Level::Info);
  for (auto m : kOwnModules)
    f.set(std::string(m), Level::Debug);
  f.set(std::string(kGpuLayer), Level::Warn);
  f.set(std::string(kShaderTranslator), Level::Warn);
  f.set(std::string(kWaylandCapture), Level::Off);
  f.set(std::string(kSystemCertVerifier), Level::Off);
  return f;
}

Filter Filter::debug_filter() {
  Filter f = file_filter();
  f.set(std::string(kAppShell), Level::Debug);
  return f;
}

Filter Filter::console_filter() {
  Filter f(Level::Info);
  f.set(std::string(kGpuLayer), Level::Warn);
  f.set(std::string(kShaderTranslator), Level::Warn);
  f.set(std::string(kAppShell), Level::Warn);
  f.set(std::string(kGuiRenderer), Level::Warn);
  f.set(std::string(kWaylandCapture), Level::Off);
  f.set(std::string(kSystemCertVerifier), Level::Off);
  return f;
}

std::string_view level_column(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return " WARN";
    case Level::Info:
      return " INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "  OFF";
}

}  // namespace zk::log
