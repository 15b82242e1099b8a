// Which log lines are written: a default level plus levels for module paths, the most specific
// (longest) matching path winning.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zk::log {

// Most severe first; `Off` in a filter writes nothing.
enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

class Filter {
 public:
  explicit Filter(Level default_level) : default_level_(default_level) {}

  Filter& set(std::string module_path, Level level);
  bool enabled(Level level, std::string_view target) const;
  Level level_for(std::string_view target) const;

  // Parses "LEVEL" and "path=LEVEL" entries separated by commas, as in "info,zk_net=trace"; an
  // empty or malformed text gives no filter.
  static std::optional<Filter> parse(std::string_view text);

  // The three built-in filters.
  static Filter file_filter();
  static Filter debug_filter();
  static Filter console_filter();

 private:
  Level default_level_;
  std::vector<std::pair<std::string, Level>> paths_;
};

// The name of the environment variable whose filter replaces the built-in one.
inline constexpr const char* kFilterVariable = "ZORVIK_LOG";

std::string_view level_column(Level level);

}  // namespace zk::log
