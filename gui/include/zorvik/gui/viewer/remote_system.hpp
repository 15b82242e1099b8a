// The rows of the Remote system window: what the remote computer told about itself.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zk/proto/host_records.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::viewer {

struct RemoteSystemFacts {
  std::string name;
  std::string system;
  std::optional<zk::proto::SystemSummary> summary;
  std::vector<zk::proto::DisplayInfo> displays;
  std::string fingerprint;
};

// Label and value of each row, in order; the summary's rows only when there is one.
std::vector<std::pair<std::string, std::string>> remote_system_rows(const RemoteSystemFacts& facts);

// The label in the weak text style and the value as a plain label, as one row of the current
// table; then the row ends.
void info_row(shell::GuiContext& ctx, const std::string& label, const std::string& value);

// The window's content: the table "sysinfo" of two columns, striped.
void remote_system_grid(shell::GuiContext& ctx, const RemoteSystemFacts& facts);

}  // namespace zorvik::gui::viewer
